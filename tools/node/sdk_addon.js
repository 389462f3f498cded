#!/usr/bin/env node
// A real add-on built with stremio-addon-sdk, served on 127.0.0.1 only.
// Usage: node sdk_addon.js [PORT]   (0 or nothing: a free port; the chosen one is printed)
'use strict'
const http = require('http')
const { addonBuilder, getRouter } = require('stremio-addon-sdk')

const PAGE = 50
const GENRES = ['Drama', 'Comedy', 'Sci-Fi']

const manifest = {
  id: 'org.korvel.sdkpeer',
  version: '1.0.0',
  name: 'Korvel SDK Peer',
  description: 'A real add-on for Korvel tests',
  types: ['movie', 'series'],
  idPrefixes: ['kv'],
  catalogs: [
    {
      type: 'movie',
      id: 'sdk-top',
      name: 'SDK Top',
      extra: [{ name: 'genre', options: GENRES }, { name: 'skip' }, { name: 'search' }],
    },
    { type: 'series', id: 'sdk-series', name: 'SDK Series' },
    // A genre must be given: the handler fails without one, as such add-ons do.
    {
      type: 'movie',
      id: 'sdk-by-genre',
      name: 'SDK By Genre',
      extra: [{ name: 'genre', options: GENRES, isRequired: true }, { name: 'skip' }],
    },
    // Only ever asked with a search: there is nothing to list it with.
    { type: 'movie', id: 'sdk-search', name: 'SDK Search', extra: [{ name: 'search', isRequired: true }] },
  ],
  // Plain names and an object, as real manifests mix them.
  resources: ['catalog', 'meta', { name: 'stream', types: ['movie', 'series'], idPrefixes: ['kv'] }, 'subtitles'],
}

function pad(n) { return String(n).padStart(3, '0') }

const movies = []
for (let i = 1; i <= 120; i++) {
  movies.push({
    id: 'kvm' + pad(i),
    type: 'movie',
    name: i === 7 ? 'Star Wars Pastiche' : 'SDK Movie ' + i,
    genres: [GENRES[i % GENRES.length]],
    poster: 'http://127.0.0.1:9/poster/' + i + '.png',
    imdbRating: (5 + (i % 50) / 10).toFixed(1),
    releaseInfo: String(1990 + (i % 30)),
    description: 'Movie number ' + i,
  })
}

const series = {
  id: 'kvs1',
  type: 'series',
  name: 'SDK Series',
  genres: ['Drama'],
  description: 'Two seasons of three episodes',
  videos: [],
}
for (let s = 1; s <= 2; s++) {
  for (let e = 1; e <= 3; e++) {
    series.videos.push({
      id: `kvs1:${s}:${e}`,
      title: `Episode ${e}`,
      season: s,
      episode: e,
      released: new Date(Date.UTC(2020 + s, 0, e)).toISOString(),
    })
  }
}

const builder = new addonBuilder(manifest)

builder.defineCatalogHandler(({ type, id, extra }) => {
  if (type === 'series' && id === 'sdk-series') {
    return Promise.resolve({ metas: [{ id: series.id, type: 'series', name: series.name, genres: series.genres }] })
  }
  if (id === 'sdk-by-genre' || id === 'sdk-search') {
    const needed = id === 'sdk-by-genre' ? 'genre' : 'search'
    if (!extra[needed]) return Promise.reject(new Error(needed + ' is required'))
  }
  if (type === 'movie' && id === 'sdk-by-genre') {
    const list = movies.filter(m => m.genres.includes(extra.genre))
    const skip = parseInt(extra.skip || '0', 10) || 0
    return Promise.resolve({ metas: list.slice(skip, skip + PAGE) })
  }
  if (type !== 'movie' || id !== 'sdk-top') return Promise.resolve({ metas: [] })
  let list = movies
  if (extra.genre) list = list.filter(m => m.genres.includes(extra.genre))
  if (extra.search) {
    const needle = String(extra.search).toLowerCase()
    list = list.filter(m => m.name.toLowerCase().includes(needle))
  }
  const skip = parseInt(extra.skip || '0', 10) || 0
  return Promise.resolve({ metas: list.slice(skip, skip + PAGE), hasMore: skip + PAGE < list.length })
})

// Ids starting "kvecho" are answered with what the SDK decoded, so the client's path forms can be
// checked against a reader no one here wrote.
const ECHO = 'kvecho'

builder.defineMetaHandler(({ type, id }) => {
  if (id.startsWith(ECHO)) return Promise.resolve({ meta: { id, type, name: JSON.stringify({ type, id }) } })
  if (type === 'series' && id === series.id) return Promise.resolve({ meta: series })
  const movie = movies.find(m => m.id === id)
  if (type === 'movie' && movie) return Promise.resolve({ meta: movie })
  return Promise.resolve({ meta: null })
})

builder.defineStreamHandler(({ type, id }) => {
  if (id.startsWith(ECHO)) {
    return Promise.resolve({ streams: [{ title: JSON.stringify({ type, id }), url: 'http://127.0.0.1:9/echo.mp4' }] })
  }
  const known = (type === 'movie' && movies.some(m => m.id === id)) ||
    (type === 'series' && series.videos.some(v => v.id === id))
  if (!known) return Promise.resolve({ streams: [] })
  return Promise.resolve({
    streams: [
      { name: 'SDK', title: 'Caf\u00e9 1080p', url: `http://127.0.0.1:9/media/${encodeURIComponent(id)}.mp4` },
      { name: 'SDK Torrent', title: '720p', infoHash: 'aabbccddeeff00112233445566778899aabbccdd', fileIdx: 0 },
    ],
  })
})

// Answers with what the SDK parsed out of the request, so the client's URL forms can be checked
// against a reader no one here wrote.
builder.defineSubtitlesHandler(({ type, id, extra }) => {
  const heard = JSON.stringify({ type, id, extra })
  return Promise.resolve({
    subtitles: [{ id: heard, url: 'http://127.0.0.1:9/subs/' + encodeURIComponent(id) + '.srt', lang: 'eng' }],
  })
})

const router = getRouter(builder.getInterface())
const server = http.createServer((req, res) => {
  router(req, res, () => {
    res.statusCode = 404
    res.setHeader('Content-Type', 'application/json; charset=utf-8')
    res.end(JSON.stringify({ err: 'not found' }))
  })
})

const port = parseInt(process.argv[2] || '0', 10) || 0
server.listen(port, '127.0.0.1', () => {
  console.log('sdk add-on listening on http://127.0.0.1:' + server.address().port)
})

// Ends with its parent: a test that dies must not leave the peer behind.
process.stdin.on('end', () => process.exit(0))
process.stdin.resume()
process.on('SIGTERM', () => process.exit(0))

// Replays the client's backend calls for one collection through the official PocketBase JS SDK,
// so a peer no one here wrote reads the PocketBase stand-in's answers. Usage:
//   node pb_sdk_replay.js BASE_URL COLLECTION SEED_JSON
// SEED_JSON: {"email", "password", "userId", "typeId", "connectionId"}. Prints one line per check
// and "<collection>: N checks passed"; exits 1 at the first check that fails.
'use strict';
const assert = require('node:assert/strict');
const PocketBase = require('pocketbase/cjs');

const [base, collection, seedText] = process.argv.slice(2);
const seed = JSON.parse(seedText || '{}');
let checks = 0;
function check(name, fn) {
  return Promise.resolve()
    .then(fn)
    .then(() => {
      checks += 1;
      console.log('ok ' + name);
    })
    .catch((e) => {
      const detail = e && e.response ? ' ' + JSON.stringify(e.response) : '';
      throw new Error(name + ': ' + (e && e.message ? e.message : e) + detail);
    });
}

async function failsWith(status, promise) {
  try {
    await promise;
  } catch (e) {
    assert.equal(e.status, status, 'status of ' + (e.url || 'the request') + ': ' + JSON.stringify(e.response));
    return e;
  }
  assert.fail('expected a failure with status ' + status);
}

function signedInClient() {
  const pb = new PocketBase(base);
  pb.autoCancellation(false);
  return pb;
}

async function signIn() {
  const pb = signedInClient();
  await pb.collection('users').authWithPassword(seed.email, seed.password);
  return pb;
}

// A 1x1 PNG, as an uploaded avatar.
const png = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==', 'base64');

const scenarios = {
  async users() {
    const pb = signedInClient();
    await check('health', async () => {
      const health = await pb.health.check();
      assert.equal(health.code, 200);
      assert.deepEqual(health.data, {});
    });
    await check('listAuthMethods', async () => {
      const methods = await pb.collection('users').listAuthMethods();
      assert.equal(methods.password.enabled, true);
      assert.deepEqual(methods.password.identityFields, ['email', 'username']);
    });
    await check('wrong password is a 400', () =>
      failsWith(400, pb.collection('users').authWithPassword(seed.email, 'not-the-password')));
    await check('authWithPassword', async () => {
      const auth = await pb.collection('users').authWithPassword(seed.email, seed.password);
      assert.equal(auth.record.id, seed.userId);
      assert.equal(pb.authStore.isValid, true);
      assert.equal(pb.authStore.record.collectionName, 'users');
    });
    await check('authRefresh', async () => {
      const before = pb.authStore.token;
      await new Promise((r) => setTimeout(r, 1100));  // a later "exp" makes another token
      const auth = await pb.collection('users').authRefresh();
      assert.equal(auth.record.id, seed.userId);
      assert.notEqual(pb.authStore.token, before);
    });
    await check('getOne and update of the own record', async () => {
      const me = await pb.collection('users').getOne(seed.userId);
      assert.equal(me.email, seed.email);
      assert.equal(me.password, undefined, 'hidden fields stay hidden');
      const updated = await pb.collection('users').update(seed.userId, { name: 'Replayed' });
      assert.equal(updated.name, 'Replayed');
      assert.match(updated.updated, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}Z$/);
    });
    await check('own verified is refused', () => failsWith(400, pb.collection('users').update(seed.userId, { verified: true })));
    await check('avatar upload, file URL and thumbnail', async () => {
      const form = new FormData();
      form.append('avatar', new Blob([png], { type: 'image/png' }), 'me.png');
      const record = await pb.collection('users').update(seed.userId, form);
      assert.match(record.avatar, /^me_\w+\.png$/);
      for (const thumb of ['100x100', '256x256']) {
        const url = pb.files.getURL(record, record.avatar, { thumb });
        assert.ok(url.includes('thumb=' + thumb), url);
        const reply = await fetch(url);
        assert.equal(reply.status, 200);
        assert.equal(reply.headers.get('content-type'), 'image/png');
        assert.ok(reply.headers.get('content-security-policy'));
      }
    });
    await check('request-email-change', () => pb.collection('users').requestEmailChange('new.address@example.com'));
    await check('password change needs the old one', async () => {
      await failsWith(400, pb.collection('users').update(seed.userId,
        { oldPassword: 'wrong-old-pass', password: 'a-new-pass-1', passwordConfirm: 'a-new-pass-1' }));
    });
    await check('sign-up as the client sends it, and a twin refused', async () => {
      const guest = signedInClient();
      const made = await guest.collection('users').create(
        { name: 'Bo', email: 'bo@example.com', password: 'pw-1234567', passwordConfirm: 'pw-1234567' });
      assert.equal(made.email, 'bo@example.com');
      assert.match(made.username, /^users\d+$/);
      const twin = await failsWith(400, guest.collection('users').create(
        { name: 'Bo', email: 'BO@example.com', password: 'pw-1234567', passwordConfirm: 'pw-1234567' }));
      assert.equal(twin.response.data.email.code, 'validation_not_unique');
      await guest.collection('users').authWithPassword('Bo@example.com', 'pw-1234567');
      assert.equal(guest.authStore.record.id, made.id, 'the e-mail index ignores case');
    });
    await check('requestPasswordReset and requestVerification answer alike', async () => {
      for (const email of [seed.email, 'nobody@example.com']) {
        assert.equal(await pb.collection('users').requestPasswordReset(email), true);
        assert.equal(await pb.collection('users').requestVerification(email), true);
      }
    });
    await check('a refused refresh', async () => {
      const stale = signedInClient();
      stale.authStore.save('not.a.token', null);
      await failsWith(401, stale.collection('users').authRefresh());
    });
  },

  async connection_type() {
    const pb = await signIn();
    await check('getFirstListItem by type', async () => {
      const type = await pb.collection('connection_type').getFirstListItem(pb.filter('type = {:t}', { t: 'stremio_addons' }));
      assert.equal(type.id, seed.typeId);
    });
    await check('getFirstListItem with no match is a 404', () =>
      failsWith(404, pb.collection('connection_type').getFirstListItem('type = "nothing"')));
    await check('guests see none and nobody writes', async () => {
      const guest = signedInClient();
      assert.equal((await guest.collection('connection_type').getList(1, 30)).totalItems, 0);
      await failsWith(403, pb.collection('connection_type').create({ title: 'x', type: 'telegram' }));
    });
  },

  async connection() {
    const pb = await signIn();
    let id;
    await check('create with the add-on list as text', async () => {
      const created = await pb.collection('connection').create(
        { title: 'Replayed', user: seed.userId, type: seed.typeId, config: JSON.stringify({ addons: ['http://a/manifest.json'] }) });
      id = created.id;
      assert.deepEqual(created.config, { addons: ['http://a/manifest.json'] });
    });
    await check('getFullList with expand', async () => {
      const all = await pb.collection('connection').getFullList({ expand: 'type' });
      assert.ok(all.length >= 2);
      for (const c of all) assert.equal(c.expand.type.type, 'stremio_addons');
    });
    await check('getOne with expand', async () => {
      const one = await pb.collection('connection').getOne(id, { expand: 'type' });
      assert.equal(one.expand.type.id, seed.typeId);
    });
    await check('update', async () => {
      const updated = await pb.collection('connection').update(id, { title: 'Renamed' });
      assert.equal(updated.title, 'Renamed');
    });
    await check('nobody hands a connection over', () =>
      failsWith(404, pb.collection('connection').update(id, { user: 'nosuchuser00000' })));
    await check('delete', async () => {
      assert.equal(await pb.collection('connection').delete(id), true);
      await failsWith(404, pb.collection('connection').getOne(id));
    });
  },

  async library() {
    const pb = await signIn();
    const made = [];
    await check('create as the client sends it', async () => {
      for (let i = 0; i < 3; i++) {
        const lib = await pb.collection('library').create({
          title: 'Lib ' + i, icon: '58726', types: ['video'], user: seed.userId,
          config: [JSON.stringify({ type: 'movie', id: 'top', title: 'Top', addon: 'http://a/manifest.json' })],
          connection: seed.connectionId,
        });
        assert.equal(lib.connectionType, '', 'a plain server fills nothing in');
        made.push(lib.id);
      }
    });
    await check('reorder by updates', async () => {
      for (let i = 0; i < made.length; i++) await pb.collection('library').update(made[i], { order: made.length - i });
    });
    await check('getFullList in batches of 500', async () => {
      const all = await pb.collection('library').getFullList({ batch: 500 });
      assert.equal(all.length, 3);
    });
    await check('getList sorted, first page', async () => {
      const page = await pb.collection('library').getList(1, 30, { sort: '+order' });
      assert.equal(page.page, 1);
      assert.equal(page.perPage, 30);
      assert.equal(page.totalItems, 3);
      assert.deepEqual(page.items.map((l) => l.title), ['Lib 2', 'Lib 1', 'Lib 0']);
    });
    await check('getFullList filtered by connection, sorted, expanded', async () => {
      const list = await pb.collection('library').getFullList({
        filter: pb.filter('connection.id = {:c}', { c: seed.connectionId }), sort: '+order', expand: 'connection',
      });
      assert.equal(list.length, 3);
      assert.equal(list[0].expand.connection.id, seed.connectionId);
    });
    await check('skipTotal', async () => {
      const page = await pb.collection('library').getList(1, 2, { skipTotal: true });
      assert.equal(page.totalItems, -1);
      assert.equal(page.items.length, 2);
    });
    await check('a bad filter is a 400 with empty data', async () => {
      const e = await failsWith(400, pb.collection('library').getList(1, 30, { filter: 'nosuch = 1' }));
      assert.deepEqual(e.response.data, {});
    });
    await check('rename and delete', async () => {
      assert.equal((await pb.collection('library').update(made[0], { title: 'Renamed' })).title, 'Renamed');
      assert.equal(await pb.collection('library').delete(made[0]), true);
    });
    await check('another user cannot build on this connection', async () => {
      const other = signedInClient();
      const bob = await other.collection('users').create(
        { email: 'bob.lib@example.com', password: 'pw-1234567', passwordConfirm: 'pw-1234567' });
      await other.collection('users').authWithPassword('bob.lib@example.com', 'pw-1234567');
      await failsWith(400, other.collection('library').create({ title: 'x', user: bob.id, connection: seed.connectionId }));
      assert.equal((await other.collection('library').getList(1, 30)).totalItems, 0);
    });
  },

  async watch_history() {
    const pb = await signIn();
    const key = 'a'.repeat(40);
    await check('create with the client\'s own id and time', async () => {
      const rec = await pb.collection('watch_history').create({
        id: key, originalId: 'tt1', progress: 40, duration: 1500.5, season: '', episode: '',
        user: seed.userId, updated: '2024-05-01 10:00:00.000Z',
      });
      assert.equal(rec.id, key);
      assert.equal(rec.updated, '2024-05-01 10:00:00.000Z');
    });
    await check('update and getOne', async () => {
      await pb.collection('watch_history').update(key, { progress: 55, updated: '2024-05-01 10:05:00.000Z' });
      const rec = await pb.collection('watch_history').getOne(key);
      assert.equal(rec.progress, 55);
      assert.equal(rec.updated, '2024-05-01 10:05:00.000Z');
    });
    await check('the import page: filter on the client\'s dates, newest first', async () => {
      await pb.collection('watch_history').create({ originalId: 'tt2', progress: 1, user: seed.userId, updated: '2024-01-01 00:00:00.000Z' });
      const filter = pb.filter('user = {:u} && updated >= {:t}', { u: seed.userId, t: '2024-03-01 00:00:00.000Z' });
      const page = await pb.collection('watch_history').getList(1, 50, { sort: '-updated', filter });
      assert.deepEqual(page.items.map((r) => r.originalId), ['tt1']);
    });
    await check('delete', async () => assert.equal(await pb.collection('watch_history').delete(key), true));
  },

  async ai_action() {
    const pb = await signIn();
    await check('getList of the actions', async () => {
      const page = await pb.collection('ai_action').getList(1, 100);
      assert.equal(page.totalItems, 1);
      assert.equal(page.items[0].title, 'Summarize');
    });
    await check('read-only', () => failsWith(403, pb.collection('ai_action').create({ title: 'mine' })));
  },

  async saved_responses() {
    const pb = await signIn();
    await check('create an answer', async () => {
      const saved = await pb.collection('saved_responses').create({ content: '# Notes', file_name: 'notes.pdf', user: seed.userId });
      assert.equal(saved.content, '# Notes');
    });
    await check('an answer over the collection\'s limit is refused', async () => {
      const e = await failsWith(400, pb.collection('saved_responses').create({ content: 'a'.repeat(1000001), user: seed.userId }));
      assert.equal(e.response.data.content.code, 'validation_length_too_long');
    });
  },
};

(async () => {
  const run = scenarios[collection];
  if (!run) throw new Error('no scenario for ' + collection);
  await run();
  console.log(collection + ': ' + checks + ' checks passed');
})().catch((e) => {
  console.error(String(e && e.stack ? e.stack : e));
  process.exit(1);
});

# The two commands of the README: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: deps build run test fuzz bench clean install uninstall deb

deps:
	@bash scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -G Ninja >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run-dev $(BUILD)

test: build
	@bash scripts/run-tests $(BUILD)

fuzz: build
	@bash scripts/run-fuzz $(BUILD) 60

bench: build
	@bash scripts/run-bench $(BUILD)

# GNU layout under PREFIX (staged under DESTDIR when set): lib/korvel/ holds the bundle.
install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian package, built by debhelper from debian/ in a build folder of its own; the .deb (with
# its .buildinfo and .changes) lands in DEB_OUT.
DEB_OUT ?= build-deb
deb: deps
	@dpkg-checkbuilddeps
	@mkdir -p $(DEB_OUT)
	DEB_OUT="$(abspath $(DEB_OUT))" dpkg-buildpackage -b --no-sign \
	  --buildinfo-option=-u"$(abspath $(DEB_OUT))" --changes-option=-u"$(abspath $(DEB_OUT))" \
	  --buildinfo-file="$(abspath $(DEB_OUT))/korvel.buildinfo" --changes-file="$(abspath $(DEB_OUT))/korvel.changes"
	@ls $(DEB_OUT)/korvel_*.deb

uninstall:
	@bash scripts/uninstall "$(DESTDIR)" "$(PREFIX)"

clean:
	rm -rf $(BUILD)

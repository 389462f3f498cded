# The two commands of the README: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: deps build run test fuzz bench clean install uninstall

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

uninstall:
	@bash scripts/uninstall "$(DESTDIR)" "$(PREFIX)"

clean:
	rm -rf $(BUILD)

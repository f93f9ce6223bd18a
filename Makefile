# Entry points: `make run` starts the program, `make test` runs every test, `make bench` measures.
BUILD ?= build
JOBS ?= $(shell nproc)
# The program's version; empty: the project's (`make package ZUV_VERSION=2.2.0` packs another one).
ZUV_VERSION ?=
# Ninja schedules the whole build at once (setup installs it); a build folder keeps the generator
# it was first configured with.
GENERATOR := $(if $(wildcard $(BUILD)/CMakeCache.txt),,$(if $(shell command -v ninja),-G Ninja,))

.PHONY: all setup ui build run test test-cpp test-ui test-e2e bench package clean

all: build

setup:
	bash scripts/setup.sh

ui: setup
	bash scripts/build-ui.sh

build: ui
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DZUV_VERSION=$(ZUV_VERSION) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/zuv-rtty $(ARGS)

test: build
	bash scripts/test.sh $(BUILD)

bench: build
	cmake --build $(BUILD) -j $(JOBS) --target zuv_benches
	bash scripts/bench.sh $(BUILD)

# The release package for Linux, $(BUILD)/ZUV-RTTY_<version>_linux-x64.tar.gz (installed per user,
# no root: see README).
package: build
	cmake --build $(BUILD) -j $(JOBS) --target release_package

clean:
	rm -rf $(BUILD) ui/dist

# Entry points: `make run` starts the program, `make test` runs every test, `make bench` measures.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all setup ui build run test test-cpp test-ui test-e2e bench clean

all: build

setup:
	bash scripts/setup.sh

ui: setup
	bash scripts/build-ui.sh

build: ui
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/zuv-rtty $(ARGS)

test: build
	bash scripts/test.sh $(BUILD)

bench: build
	bash scripts/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) ui/dist

PYTHON ?= python3
BUILD_DIR ?= build/dev
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: setup configure build test test-core test-python demo bench clean

setup:
	./scripts/setup

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE=$$(command -v $(PYTHON))

configure: $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test-core: build
	cd $(BUILD_DIR) && ctest --output-on-failure

test-python: build
	PYTHONPATH=$(CURDIR)/$(BUILD_DIR)/stage $(PYTHON) -m pytest -q tests/python

test: setup
	$(MAKE) build
	$(MAKE) test-core
	$(MAKE) test-python

demo: setup
	$(MAKE) build
	PYTHONPATH=$(CURDIR)/$(BUILD_DIR)/stage $(PYTHON) examples/quickstart.py

bench: setup
	$(PYTHON) -m pip install -q -r bench/requirements.txt
	$(MAKE) build
	PYTHONPATH=$(CURDIR)/$(BUILD_DIR)/stage $(PYTHON) bench/run.py

clean:
	rm -rf $(BUILD_DIR)

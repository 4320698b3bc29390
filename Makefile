PYTHON ?= python3
BUILD_DIR ?= build/dev
JOBS ?= $(shell nproc)
FUZZ_BUILD_DIR ?= build/fuzz
FUZZ_S ?= 60
FUZZ_JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: setup configure build build-tests build-bench test test-core test-python demo docs bench bench-smoke fuzz clean

setup:
	./scripts/setup

# WERROR=ON (as CI sets it) makes every compiler warning an error; it is read
# when the build directory is first configured.
WERROR ?= OFF

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE=$$(command -v $(PYTHON)) \
	  -DVELDRIAN_WERROR=$(WERROR)

configure: $(BUILD_DIR)/build.ninja

# The extension module and its staged package only; test and benchmark
# programs have targets of their own.
build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

build-tests: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target veldrian_tests

build-bench: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target veldrian_bench

test-core: build-tests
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

# The user guide and the API reference, as HTML in build/docs/site. The
# generator's pinned packages (docs/requirements.txt) live in a virtual
# environment of their own; the reference is read from the staged module.
DOCS_VENV ?= build/docs/venv
docs: build
	PYTHON=$(PYTHON) DOCS_VENV=$(DOCS_VENV) ./scripts/setup --docs
	PYTHONPATH=$(CURDIR)/$(BUILD_DIR)/stage NO_MKDOCS_2_WARNING=1 DISABLE_MKDOCS_2_WARNING=true \
	  $(DOCS_VENV)/bin/python -m mkdocs build --strict -f mkdocs.yml

bench:
	./scripts/setup --bench
	$(MAKE) build build-bench
	PYTHONPATH=$(CURDIR)/$(BUILD_DIR)/stage $(PYTHON) bench/run.py

# Every bench script once on tiny inputs without peers: shows that each
# still runs, measures nothing.
bench-smoke: build
	PYTHONPATH=$(CURDIR)/$(BUILD_DIR)/stage $(PYTHON) bench/run.py --smoke

# Coverage-guided fuzzing of every reader with clang's libFuzzer and
# sanitizers, FUZZ_S seconds per target, FUZZ_JOBS targets at once; any
# finding is kept in tests/fuzz/regressions/ and fails the run.
fuzz:
	./scripts/setup --fuzz
	cmake -S . -B $(FUZZ_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++-19 \
	  -DVELDRIAN_FUZZ=ON -DVELDRIAN_BUILD_TESTS=OFF
	cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS)
	$(PYTHON) scripts/fuzz.py --build $(FUZZ_BUILD_DIR) --seconds $(FUZZ_S) --jobs $(FUZZ_JOBS)

clean:
	rm -rf $(BUILD_DIR)

# Shortcuts for the scripts; ./run.sh and ./test.sh work without make.
.PHONY: build test run fuzz bench format

build:
	scripts/build.sh

test:
	./test.sh

run:
	./run.sh

fuzz:
	scripts/fuzz.sh

bench:
	scripts/bench.sh

format:
	scripts/format.sh

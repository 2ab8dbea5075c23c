"""Prints the cases of a Python end-to-end script, one "Class.method" a line, as unittest would
run them, so that CMake registers each as its own ctest entry and none is left out.

    python3 tests/support/list_python_cases.py tests/app/standalone_e2e.py"""

import importlib.util
import sys
import unittest
from pathlib import Path


def cases(script: Path) -> list:
    sys.path[:0] = [str(script.parent), str(Path(__file__).resolve().parent)]
    spec = importlib.util.spec_from_file_location(script.stem, script)
    module = importlib.util.module_from_spec(spec)
    sys.modules[script.stem] = module
    spec.loader.exec_module(module)

    def flatten(suite):
        for test in suite:
            yield from flatten(test) if isinstance(test, unittest.TestSuite) else [test]

    found = [test.id().split(".", 1)[1] for test in flatten(unittest.defaultTestLoader.loadTestsFromModule(module))]
    # A module that fails to import still loads, as one case that reports the failure: say it here.
    broken = [name for name in found if name.startswith(("_FailedTest.", "ModuleImportFailure."))]
    if broken:
        raise SystemExit(f"{script}: cannot load its cases ({', '.join(broken)})")
    return found


if __name__ == "__main__":
    print("\n".join(cases(Path(sys.argv[1]).resolve())))

# How the module is built: only public C API that CPython 3.9 has, an install
# through pip that gives an importable module, and a source distribution that
# holds what the build needs.
import glob
import os
import re
import subprocess
import sys
import tarfile

import pytest

# C API that arrived after 3.9 (names and macros); the module is built for the
# host's interpreter but must keep to what 3.9 offers.
NEWER_API = [
    "Py_NewRef", "Py_XNewRef", "Py_Is", "Py_IsNone", "Py_IsTrue", "Py_IsFalse",
    "PyModule_AddObjectRef", "PyModule_Add", "PyType_GetModuleByDef", "PyType_GetName",
    "PyType_GetQualName", "PyType_FromMetaclass", "PyErr_GetRaisedException",
    "PyErr_SetRaisedException", "PyErr_GetHandledException", "PyLong_AsInt",
    "PyDict_GetItemRef", "PyDict_GetItemStringRef", "PyList_GetItemRef",
    "PyObject_GetOptionalAttr", "PyObject_GetOptionalAttrString", "PyImport_AddModuleRef",
    "PyUnicode_EqualToUTF8", "Py_GetConstant", "PyAIter_Check", "PyIter_Send",
    "Py_TPFLAGS_IMMUTABLETYPE", "Py_TPFLAGS_DISALLOW_INSTANTIATION", "Py_TPFLAGS_MAPPING",
    "Py_TPFLAGS_SEQUENCE", "Py_TPFLAGS_MANAGED_DICT", "Py_TPFLAGS_MANAGED_WEAKREF",
    "PyDateTime_DATE_GET_TZINFO", "PyDateTime_TIME_GET_TZINFO", "PyFrame_GetLocals",
    "PyFrame_GetBuiltins", "PyFrame_GetGlobals", "PyUnstable_", "PyMutex", "PyConfig_Get",
    "Py_T_", "Py_READONLY", "Py_RELATIVE_OFFSET", "PyBytes_Join", "PyLong_FromInt32",
]


def test_module_sources_use_only_public_api_of_3_9(source_dir):
    files = glob.glob(os.path.join(source_dir, "python", "*.h")) + \
        glob.glob(os.path.join(source_dir, "python", "*.cpp"))
    assert files
    # A name ending in "_" is a prefix; the others are whole words. Private
    # names ("_Py...") come and go between versions (3.13 dropped several).
    pattern = re.compile(r"\b(_Py\w*|" + "|".join(
        re.escape(n) + (r"\w*" if n.endswith("_") else r"\b") for n in NEWER_API) + ")")
    found = []
    for path in files:
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                for match in pattern.finditer(line):
                    found.append(f"{os.path.basename(path)}:{number}: {match.group(0)}")
    assert found == []


def test_pip_install_into_a_scratch_target(tmp_path, source_dir, run_python):
    build_dir = os.environ.get("IB_TEST_PIP_BUILD_DIR")
    if not build_dir:
        pytest.skip("the install test runs in the normal build tree only")
    target = tmp_path / "site"
    # The Release build pip makes, without the optimiser: the test asks
    # whether pip's road gives a module that imports, and the compile takes
    # less time (the normal tree is the optimised build the other tests run).
    subprocess.run(
        [sys.executable, "-m", "pip", "install", "--quiet", "--no-build-isolation", "--no-deps",
         "--no-index", "--target", str(target),
         "--config-settings=build-dir=" + build_dir,
         "--config-settings=cmake.define.CMAKE_CXX_FLAGS_RELEASE=-DNDEBUG", source_dir],
        check=True,
    )
    out = run_python("""
        import interbase
        print(interbase.__file__)
        print(interbase.version)
    """, env={"PYTHONPATH": str(target)})
    path, version = out.split()
    assert os.path.dirname(path) == str(target)
    assert version == "1.3.0"


# What `pip install` of a source distribution builds from: the CMake files and
# every file of the layers; no tests, build trees, environments or fuzz leftovers.
LAYERS = ["runtime", "foundation", "recorddata", "typemap", "dataaccess", "interbase", "python"]


def test_source_distribution_carries_what_the_build_needs(tmp_path, source_dir, run_python):
    out = run_python("""
        import os
        os.chdir(%r)
        from scikit_build_core.build import build_sdist
        print(build_sdist(%r))
    """ % (os.path.abspath(source_dir), str(tmp_path)))
    with tarfile.open(tmp_path / out.split()[-1]) as sdist:
        names = {name.split("/", 1)[1] for name in sdist.getnames() if "/" in name}
    needed = {"CMakeLists.txt", "pyproject.toml", "README.md"}
    for layer in LAYERS:
        for entry in os.listdir(os.path.join(source_dir, layer)):
            if os.path.isfile(os.path.join(source_dir, layer, entry)):
                needed.add(layer + "/" + entry)
    assert needed - names == set()
    unwanted = sorted(n for n in names if re.match(r"(tests|build[^/]*|\.venv|\.git)/|crash-", n))
    assert unwanted == []

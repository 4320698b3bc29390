// Runs the binding-kit tests inside an embedded interpreter with the
// extension module registered under its own name.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

extern "C" PyObject* PyInit__veldrian();

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    PyImport_AppendInittab("_veldrian", &PyInit__veldrian);
    pybind11::scoped_interpreter interpreter;
    return RUN_ALL_TESTS();
}

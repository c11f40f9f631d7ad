// Text of the engine and the archive as Python str, shared by the module's sources.

#ifndef KETTLEWICK_BINDINGS_PYTHON_TEXT_H_
#define KETTLEWICK_BINDINGS_PYTHON_TEXT_H_

#include <pybind11/pybind11.h>

#include <string>

namespace kwpy {

// Bytes that are not UTF-8 (names as a demo sent them) become U+FFFD, as in the JSON.
inline pybind11::str Text(const std::string& text) {
    PyObject* decoded =
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (decoded == nullptr) throw pybind11::error_already_set();
    return pybind11::reinterpret_steal<pybind11::str>(decoded);
}

// Defined in archive.cpp: kettlewick._kettlewick._Archive and ArchiveError.
void BindArchive(pybind11::module_& m);

}  // namespace kwpy

#endif  // KETTLEWICK_BINDINGS_PYTHON_TEXT_H_

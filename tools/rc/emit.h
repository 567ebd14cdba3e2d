// Writes the C++ tables of a checked resource set. The generated file
// defines the tables that resources/resource_tables.h declares; #line
// directives tie each record to its source line, so that the compiler
// reports a misspelt style name at the place it was written.
#pragma once

#include <string>

#include "model.h"

std::string EmitTables(const ResourceSet &set, const std::string &outputName);

// A C++ string literal holding the bytes of text: printable ASCII as it is,
// every other byte as \xHH (the literal is split where a hex digit follows).
std::string CppLiteral(const std::string &bytes);

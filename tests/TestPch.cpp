// Compiles the tests' shared precompiled header; holds no code of its own.

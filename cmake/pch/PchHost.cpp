// Compiles a shared precompiled header once; the libraries and test
// executables that use it reuse the result (cmake/TambTargets.cmake).

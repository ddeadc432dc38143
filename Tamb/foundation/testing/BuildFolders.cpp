// The checkout's and the build's folders, the only text of the test
// support that names them: they differ from clone to clone, so this tiny
// unit is the one a clone in another folder compiles afresh instead of
// taking from the compiler cache.

namespace tamb::testing::detail {

const char *defaultSourceDir()
{
    return TAMB_DEFAULT_SOURCE_DIR;
}

const char *defaultBinaryDir()
{
    return TAMB_DEFAULT_BINARY_DIR;
}

} // namespace tamb::testing::detail

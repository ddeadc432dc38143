// The checkout's folder, the one text of this benchmark that differs from
// clone to clone: kept to this tiny unit so that the benchmark itself
// compiles the same anywhere and comes from the compiler cache.

namespace tamb::bench {

const char *sourceFolder()
{
    return TAMB_BENCH_SOURCE_DIR;
}

} // namespace tamb::bench

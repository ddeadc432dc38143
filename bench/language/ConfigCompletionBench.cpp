// One completion request in a large configuration file, as each keystroke
// in a workflow or nginx file makes it: the workflow sites parse the whole
// changed text once (or, with the last parse kept, what an edit changed),
// the nginx context lexes up to the caret and, after a
// "$", the whole text once more. Both must stay well within a frame.

#include <benchmark/benchmark.h>

#include "language/GitHubActionsCompletion.h"
#include "language/GitHubActionsDocs.h"
#include "language/NginxCompletion.h"

#include <string>

namespace {

using namespace tamb;

// About 150,000 UTF-16 units of jobs with steps, the caret on a new key
// of the last job.
std::u16string largeWorkflow()
{
    std::u16string text = u"name: CI\non: [push, pull_request]\njobs:\n";
    for (int job = 0; job < 600; ++job) {
        const std::u16string id = u"job" + std::u16string(1, char16_t(u'a' + job % 26)) + std::u16string(1, char16_t(u'a' + job / 26 % 26));
        text += u"  " + id + u":\n    runs-on: ubuntu-latest\n    steps:\n      - uses: actions/checkout@v4\n"
                u"      - id: build\n        run: make ${{ matrix.os }}\n";
    }
    return text + u"    ti";
}

// About 150,000 units of server blocks, the caret after a "$".
std::u16string largeNginx()
{
    std::u16string text = u"events {}\nhttp {\n";
    for (int server = 0; server < 1500; ++server)
        text += u"  server {\n    listen 80;\n    set $backend_port 8080;\n    location / { proxy_pass http://a; }\n  }\n";
    return text + u"  server { return 200 $ho";
}

void BM_WorkflowKeyCompletion(benchmark::State &state)
{
    const std::u16string text = largeWorkflow();
    const GitHubActionsDocs &docs = *GitHubActionsDocs::shared();
    const GitHubActions::LocalActionLookup lookup = [](std::string_view) { return std::nullopt; };
    for (auto _ : state) {
        std::size_t count = 0;
        for (const auto &site : GitHubActions::completionSite(std::ptrdiff_t(text.size()), text))
            count += GitHubActions::completions(site, docs, GitHubActions::Kind::Workflow, lookup).size();
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_WorkflowKeyCompletion)->Unit(benchmark::kMillisecond);

// The same request a keystroke at a time, as the editor asks it, with the
// last parse kept: letters of one key (0), or keys in two jobs by turns,
// so that each parse follows an edit elsewhere (1).
void BM_WorkflowKeyCompletionKeptParse(benchmark::State &state)
{
    const std::u16string text = largeWorkflow();
    std::u16string early = text;
    const std::size_t second = early.find(u"\n  jobab:\n");
    early.insert(second + 1, u"    ti\n");
    const std::ptrdiff_t earlyCaret = std::ptrdiff_t(second + 1 + 6);
    const GitHubActionsDocs &docs = *GitHubActionsDocs::shared();
    const GitHubActions::LocalActionLookup lookup = [](std::string_view) { return std::nullopt; };
    GitHubActions::ParseCache cache;
    bool turn = false;
    for (auto _ : state) {
        turn = !turn;
        const bool elsewhere = state.range(0) == 1 && turn;
        const std::u16string &typed = elsewhere ? early : text;
        const std::ptrdiff_t caret = elsewhere ? earlyCaret : std::ptrdiff_t(text.size());
        std::size_t count = 0;
        for (const auto &site : GitHubActions::completionSite(caret, typed, std::nullopt, &cache))
            count += GitHubActions::completions(site, docs, GitHubActions::Kind::Workflow, lookup).size();
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_WorkflowKeyCompletionKeptParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_NginxVariableCompletion(benchmark::State &state)
{
    const std::u16string text = largeNginx();
    NginxDocs::shared();
    for (auto _ : state) benchmark::DoNotOptimize(NginxCompletion::completions(std::ptrdiff_t(text.size()), text));
}
BENCHMARK(BM_NginxVariableCompletion)->Unit(benchmark::kMillisecond);

// The same file with the caret on a new statement in its tenth server
// block, as typing a directive's name there asks on every key.
void BM_NginxDirectiveCompletion(benchmark::State &state)
{
    std::u16string text = largeNginx();
    std::size_t caret = 0;
    for (int server = 0; server < 10; ++server) caret = text.find(u"proxy_pass http://a; }\n", caret) + 1;
    caret = text.find(u'\n', caret) + 1;
    text.insert(caret, u"    x\n");
    caret += 5;
    NginxDocs::shared();
    std::size_t items = 0;
    for (auto _ : state) {
        const auto found = NginxCompletion::completions(std::ptrdiff_t(caret), text);
        items = found ? found->second.size() : 0;
        benchmark::DoNotOptimize(found);
    }
    state.counters["items"] = double(items);
}
BENCHMARK(BM_NginxDirectiveCompletion)->Unit(benchmark::kMicrosecond);

// Arg 0: the completion context alone; 1: the text's own definitions alone.
void BM_NginxContextOrDefinitions(benchmark::State &state)
{
    const std::u16string text = largeNginx();
    for (auto _ : state) {
        if (state.range(0) == 0) benchmark::DoNotOptimize(NginxConfig::completionContext(std::ptrdiff_t(text.size()), text));
        else benchmark::DoNotOptimize(NginxConfig::definitions(text));
    }
}
BENCHMARK(BM_NginxContextOrDefinitions)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

/*
 * Splits a stored setting into a set of words and answers whether a given word is among them.
 */
#include "window/chrome/QuietSwitches.h"

#include "foundation/DefaultsStore.h"

namespace tamb::QuietSwitches {

std::set<std::string> parse(std::string_view value)
{
    std::set<std::string> words;
    std::string word;
    for (char c : value) {
        if (c == ',' || c == ' ') {
            if (!word.empty()) words.insert(std::exchange(word, {}));
            continue;
        }
        word += c;
    }
    // The last word has no separator after it; runs of separators add no empty words.
    if (!word.empty()) words.insert(word);
    return words;
}

bool isQuiet(std::string_view word)
{
    static const std::set<std::string> words = parse(appDefaults().string("tambQuiet").value_or(""));
    return words.contains(std::string(word));
}

} // namespace tamb::QuietSwitches

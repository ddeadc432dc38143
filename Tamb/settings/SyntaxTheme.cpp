/*
 * Defines the built-in light and dark colour schemes and remembers, for each appearance, which one
 * is chosen. A choice is a pointer into a list built once and left unchanged, so it stays valid
 * for later readers. Setting a choice looks its id up, and reading falls back to the default of
 * that appearance while none is held.
 */
#include "settings/SyntaxTheme.h"

#include <atomic>

namespace tamb {

namespace {

SyntaxTheme makeLight()
{
    SyntaxTheme theme;
    theme.id = "default-light";
    theme.name = "Default Light";
    theme.comment = 0x6A737D;
    theme.keyword = 0xD73A49;
    theme.string = 0x032F62;
    theme.number = 0x005CC5;
    theme.type = 0x6F42C1;
    theme.function = 0x8250DF;
    theme.property = 0x0550AE;
    theme.variable = 0xE36209;
    theme.punctuation = 0x57606A;
    theme.plain = 0x24292E;
    theme.mdTitle = 0x0B4F9E;
    theme.mdLiteral = 0x116329;
    theme.mdLink = 0x0366D6;
    theme.mdEmphasis = 0x953800;
    theme.interpolation = 0xCF222E;
    return theme;
}

SyntaxTheme makeDark()
{
    SyntaxTheme theme;
    theme.id = "default-dark";
    theme.name = "Default Dark";
    theme.comment = 0x7F848E;
    theme.keyword = 0xC678DD;
    theme.string = 0x98C379;
    theme.number = 0xD19A66;
    theme.type = 0xE5C07B;
    theme.function = 0x61AFEF;
    theme.property = 0xE06C75;
    theme.variable = 0xE06C75;
    theme.punctuation = 0xABB2BF;
    theme.plain = 0xABB2BF;
    theme.mdTitle = 0xE06C75;
    theme.mdLiteral = 0x98C379;
    theme.mdLink = 0x61AFEF;
    theme.mdEmphasis = 0xC678DD;
    theme.interpolation = 0xC678DD;
    return theme;
}

// Null means that nothing is chosen for that appearance. The two slots are independent.
std::atomic<const SyntaxTheme *> &chosen(bool dark)
{
    static std::atomic<const SyntaxTheme *> light{nullptr};
    static std::atomic<const SyntaxTheme *> darkChoice{nullptr};
    return dark ? darkChoice : light;
}

} // namespace

const std::vector<SyntaxTheme> &SyntaxTheme::builtInThemes()
{
    // The order matters: current() takes index 0 for light and 1 for dark.
    static const std::vector<SyntaxTheme> themes{makeLight(), makeDark()};
    return themes;
}

const SyntaxTheme *SyntaxTheme::builtIn(const std::string &id)
{
    for (const SyntaxTheme &theme : builtInThemes()) {
        if (theme.id == id) return &theme;
    }
    return nullptr;
}

void SyntaxTheme::setChosenTheme(bool dark, const std::string &id)
{
    // The id is not matched against the appearance: "default-dark" may be chosen for light. An
    // unknown id gives null, which clears the slot.
    chosen(dark).store(builtIn(id));
}

const SyntaxTheme &SyntaxTheme::current(bool dark)
{
    if (const SyntaxTheme *theme = chosen(dark).load()) return *theme;
    return builtInThemes()[dark ? 1 : 0];
}

} // namespace tamb

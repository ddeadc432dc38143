/*
 * Computes the composer's geometry and the state of its controls from arguments alone, with no
 * stored state. The values chain: the band from topInset goes into fieldHeight and fadeHeight, and
 * the fade's height goes into fadeStops. Text height is capped in whole lines by lineCap before
 * fieldHeight adds the bands and padding. The remaining functions choose buttons, tooltip,
 * permission modes and tint, and sample the press spring.
 */
#include "assistant/ui/composer/ComposerLayout.h"

#include <algorithm>
#include <cmath>

#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"

namespace tamb::ComposerLayout {

bool hasContent(const std::string &draft, size_t attachmentCount)
{
    if (attachmentCount > 0) return true;
    // Stops at the first character that is not a blank: a long draft is
    // not walked on every key.
    for (size_t i = 0; i < draft.size();) {
        size_t length = 1;
        const char32_t character = utf8CodePointAt(draft, i, length);
        if (!isWhiteSpace(character, WhiteSpace::Unicode)) return true;
        // At least one unit is skipped, so the loop ends even if the decoder reports a length of
        // 0.
        i += std::max<size_t>(length, 1);
    }
    return false;
}

bool controlsInline(double fieldWidth, double controlsWidth)
{
    // A field with no width yet counts as inline. With controls 100 wide, the field must be at
    // least 12.5 + 112 + 120 = 244.5 wide.
    return fieldWidth <= 0 || (fieldWidth - 12.5) - (controlsWidth + 12) >= 120;
}

double topInset(bool bannerShown, double bannerHeight, bool hasAttachments)
{
    return 3.5 + (bannerShown ? bannerHeight + 8 : 0) + (hasAttachments ? stripHeight : 0);
}

double lineCap(double maxHeight, double lineHeight)
{
    if (lineHeight <= 0) return 0;
    // The padding comes off before lines are counted: maxHeight 100 and lineHeight 17 leave 86,
    // which holds 5 whole lines, so the cap is 85.
    const double lines = std::floor(std::min(maxHeight - textPadding, 6 * lineHeight) / lineHeight);
    return lines < 1 ? lineHeight : lines * lineHeight;
}

double fieldHeight(double textHeight, double maxHeight, double lineHeight, double topInset, double bottomInset)
{
    // Empty text still gets one line, and rounding up keeps a fractional text height from being
    // cut.
    const double capped = std::ceil(std::max(lineHeight, std::min(lineCap(maxHeight, lineHeight), textHeight)));
    return topInset + bottomInset + capped + textPadding;
}

double containerWidth(double frameWidth, double trailingReserve)
{
    const double width = std::max(frameWidth - leadingPad, 1.0);
    // At a width of 140 with a reserve of 40 the column stays at 120, not 100. At a width of 80
    // the whole 80 is used and the reserve is given up.
    return std::max(std::min(width, 120.0), width - trailingReserve);
}

double textMaxHeight(bool controlsInline, double maxFieldHeight, double controlsHeight, double lineHeight)
{
    if (controlsInline) return maxFieldHeight;
    return std::max(lineHeight + textPadding, maxFieldHeight - controlsHeight);
}

std::u16string heightDecidingPrefix(std::u16string_view text, int maxLines, int charactersPerLine)
{
    const size_t limit = size_t(std::max(maxLines, 1)) * size_t(std::max(charactersPerLine, 1));
    size_t end = std::min(text.size(), limit);
    int lines = 1;
    // The newline that would start line maxLines + 1 ends the prefix and is left out of it.
    for (size_t i = 0; i < end; ++i)
        if (text[i] == u'\n' && ++lines > maxLines) {
            end = i;
            break;
        }
    return std::u16string(text.substr(0, end));
}

Buttons buttons(bool isResponding, bool hasContent, bool isEditingQueued)
{
    // While responding, an empty draft shows Stop alone and a filled one Send alone. Editing a
    // queued message with an empty draft shows both.
    return {isResponding && !hasContent, !isResponding || hasContent || isEditingQueued};
}

std::string sendTooltip(const std::optional<std::string> &missingMessage, bool isEditingQueued, bool isResponding)
{
    if (missingMessage) return *missingMessage;
    if (isEditingQueued) return "Update queued message";
    if (isResponding) return "Queue";
    return "Send";
}

ModeMenu modeMenu(ProviderKind provider, bool modelSupportsAuto, AssistantPermissionMode current)
{
    using Mode = AssistantPermissionMode;
    ModeMenu menu;
    std::vector<Mode> offered;
    switch (provider) {
    case ProviderKind::Claude: return menu;
    case ProviderKind::ClaudeCodeStreaming: offered = {Mode::Manual, Mode::AcceptEdits, Mode::Plan, Mode::Auto, Mode::BypassPermissions}; break;
    case ProviderKind::Codex: offered = {Mode::Manual, Mode::AcceptEdits, Mode::Auto, Mode::Plan, Mode::BypassPermissions}; break;
    }
    // The order of `offered` is the order of the menu. Plan only sets its flag, and Auto stays
    // listed while in force so that the current mode doesn't vanish from its own menu.
    for (Mode mode : offered) {
        if (mode == Mode::Plan) {
            menu.plan = true;
            continue;
        }
        if (mode == Mode::Auto && !modelSupportsAuto && current != Mode::Auto) continue;
        menu.modes.push_back(mode);
    }
    menu.permissionsEntry = provider == ProviderKind::ClaudeCodeStreaming;
    return menu;
}

ModeTint modeTint(AssistantPermissionMode mode)
{
    switch (mode) {
    case AssistantPermissionMode::Plan: return ModeTint::Green;
    case AssistantPermissionMode::Auto:
    case AssistantPermissionMode::BypassPermissions: return ModeTint::Orange;
    default: return ModeTint::None;
    }
}

double fadeHeight(double topInset, bool bannerShown, bool hasAttachments)
{
    return bannerShown || hasAttachments ? topInset + 6 : 0;
}

std::vector<FadeStop> fadeStops(double fadeHeight, double overlap)
{
    const double h = fadeHeight;
    const double e = h > 1 ? h : 1;
    // The stops must come out in ascending order: d never exceeds 0.35, while c is at least d and
    // at most 0.92. Heights of 1 or less avoid the division. For a 20-point banner without images,
    // the fade is 37.5 and the overlap 31, so d is about 0.21 and c about 0.83.
    const double d = h > 1 ? std::min(8 / h, 0.35) : 0.35;
    const bool banner = overlap > 0;
    const double first = banner ? 0.03 : 0.12;
    const double second = banner ? 0.1 : 0.4;
    const double m = 11 / e > 0.55 ? 0.45 : 1 - 11 / e;
    const double c = std::min(0.92, std::max({d, overlap / e, m}));
    return {{0, 0}, {d, first}, {c, second}, {1, 1}};
}

} // namespace tamb::ComposerLayout

namespace tamb::ComposerLayout {

double springTravel(double seconds, double response, double damping)
{
    if (seconds <= 0) return 0;
    if (response <= 0) return 1;
    const double omega = 2 * M_PI / response;
    // Damping stays below 1 because `swing` is a divisor below and would be 0 at critical damping.
    const double zeta = std::clamp(damping, 0.0, 0.999);
    const double decay = zeta * omega;
    const double swing = omega * std::sqrt(1 - zeta * zeta);
    // Step response of an underdamped spring. With response 0.25 and damping 0.5 it peaks near
    // 1.16 after about 0.14 s, and by 0.5 s the remaining swing is about 0.002.
    return 1 - std::exp(-decay * seconds) * (std::cos(swing * seconds) + decay / swing * std::sin(swing * seconds));
}

} // namespace tamb::ComposerLayout

/*
 * Converts the stored split tree, its tabs and its panes to and from JSON, and the tree to and
 * from a live PaneLayout. Writing recurses from a node into its children. Reading passes one
 * Decoding down through the nested decode calls; a failure recorded there is the real outcome, and
 * the object returned with it is only a default or partly filled one. The tree refers to panes by
 * index, so both conversions with the live layout rely on a callback from the caller that maps
 * between an index and a pane id.
 */
#include "workspace/PersistedLayout.h"

#include "foundation/panes/PaneLayout.h"
#include "foundation/records/JSONCoding.h"

namespace tamb {

using namespace workspace_detail;

// ---- PersistedLayout

PersistedLayout PersistedLayout::leaf(int64_t index)
{
    // The index is taken as given, negative or past the end included; toPaneLayout drops the leaf
    // later if paneForIndex has nothing for it.
    return PersistedLayout(Leaf{index});
}

PersistedLayout PersistedLayout::split(std::string axis, std::vector<double> weights, std::vector<PersistedLayout> children)
{
    return PersistedLayout(Split{std::move(axis), std::move(weights), std::move(children)});
}

JSONValue PersistedLayout::toJSON() const
{
    JSONValue::Object object;
    if (const Leaf *leafNode = asLeaf()) {
        JSONValue::Object payload;
        payload["_0"] = JSONValue(leafNode->index);
        object["leaf"] = JSONValue(std::move(payload));
    } else {
        // The node holds one of two alternatives, so once asLeaf gave null the split can be
        // dereferenced.
        const Split &node = *asSplit();
        JSONValue::Object payload;
        payload["axis"] = JSONValue(node.axis);
        JSONValue::Array weights;
        weights.reserve(node.weights.size());
        // A weight that is not finite still takes up its place in the array, so the later weights
        // stay paired with their children: {2, NaN, 1} is written as [2, 0, 1].
        for (double weight : node.weights) weights.emplace_back(finiteOr(weight, 0));
        payload["weights"] = JSONValue(std::move(weights));
        JSONValue::Array children;
        children.reserve(node.children.size());
        for (const auto &child : node.children) children.push_back(child.toJSON());
        payload["children"] = JSONValue(std::move(children));
        object["split"] = JSONValue(std::move(payload));
    }
    return JSONValue(std::move(object));
}

// A failed read returns the default node, which equals a real leaf for pane 0. Callers must
// therefore ask `decoding` whether the read worked and not judge by the value.
PersistedLayout PersistedLayout::decode(const JSONValue &json, const std::string &path, Decoding &decoding)
{
    const JSONValue::Object *object = expectObject(json, path, decoding);
    if (!object) return {};

    // A leaf wins over a split when both keys are there.
    if (object->find("leaf") != object->end()) {
        // The presence of the key decides the form: a "leaf" whose value is not an object ends the
        // read here and does not fall back to "split".
        const std::string leafPath = memberPath(path, "leaf");
        const auto found = object->find("leaf");
        const JSONValue::Object *payload = expectObject(found->second, leafPath, decoding);
        if (!payload) return {};
        const auto index = readInteger(*payload, "_0", leafPath, decoding);
        // No value can mean a missing key or one that readInteger already refused. Asking failed()
        // first keeps the earlier, more exact failure from being followed by a misleading "is
        // required".
        if (!index && !decoding.failed()) decoding.fail(memberPath(leafPath, "_0"), "is required");
        return decoding.failed() ? PersistedLayout() : leaf(*index);
    }

    const JSONValue *splitValue = member(*object, "split");
    if (!splitValue) {
        decoding.fail(path, "expected a \"leaf\" or \"split\" layout node");
        return {};
    }
    const std::string splitPath = memberPath(path, "split");
    const JSONValue::Object *payload = expectObject(*splitValue, splitPath, decoding);
    if (!payload) return {};
    const auto axis = readString(*payload, "axis", splitPath, decoding);
    if (!axis && !decoding.failed()) decoding.fail(memberPath(splitPath, "axis"), "is required");
    if (decoding.failed()) return {};

    // The same Decoding goes down into each child, so a failure deep in the tree makes every level
    // above it give up as well.
    const auto decodeChild = [&](const JSONValue &value, const std::string &at) { return decode(value, at, decoding); };
    // The current form needs both "weights" and "children". If either is absent the read goes on
    // to the older form, so a split with weights but neither children nor fraction is reported as
    // lacking "fraction".
    auto weights = readNumberArray(*payload, "weights", splitPath, decoding);
    if (decoding.failed()) return {};
    if (weights) {
        auto children = readArray<PersistedLayout>(*payload, "children", splitPath, decoding, decodeChild);
        if (decoding.failed()) return {};
        // The two lengths are not compared: three weights with two children are accepted and kept
        // until toPaneLayout normalises them for the child count.
        if (children) return split(*axis, std::move(*weights), std::move(*children));
    }

    // The older two-child form.
    const auto fraction = readNumber(*payload, "fraction", splitPath, decoding);
    if (!fraction && !decoding.failed()) decoding.fail(memberPath(splitPath, "fraction"), "is required");
    if (decoding.failed()) return {};
    // Each child is required; a failure is left in `decoding`.
    const auto requiredChild = [&](std::string_view key) -> PersistedLayout {
        const JSONValue *child = member(*payload, key);
        if (!child) {
            decoding.fail(memberPath(splitPath, key), "is required");
            return {};
        }
        return decode(*child, memberPath(splitPath, key), decoding);
    };
    // The check between the two reads ends the decode at a broken first child, before the second
    // is looked at.
    PersistedLayout firstNode = requiredChild("_2");
    if (decoding.failed()) return {};
    PersistedLayout secondNode = requiredChild("_3");
    if (decoding.failed()) return {};
    // The fraction is the first child's share and the second gets the rest: 0.25 becomes the
    // weights {0.25, 0.75}. After the next save the node is in the current form.
    return split(*axis, {*fraction, 1 - *fraction}, {std::move(firstNode), std::move(secondNode)});
}

Result<PersistedLayout> PersistedLayout::fromJSON(const JSONValue &json)
{
    return decodeWhole<PersistedLayout>(json, "pane layout");
}

std::optional<PaneLayout> PersistedLayout::toPaneLayout(const std::function<std::optional<Uuid>(int64_t)> &paneForIndex) const
{
    if (const Leaf *node = asLeaf()) {
        const auto pane = paneForIndex(node->index);
        if (!pane) return std::nullopt;
        return PaneLayout::leaf(*pane);
    }
    const Split &node = *asSplit();
    // Weights are normalised over all stored children before any is dropped, which gives the loop
    // a weights[i] for each child. If children 0 and 2 of three survive, makeSplit receives
    // weights[0] and weights[2] in that order, so the survivors keep their relation to each other.
    const std::vector<double> weights = PaneLayout::normalizedWeights(node.weights, int(node.children.size()));
    std::vector<double> keptWeights;
    std::vector<PaneLayout> keptChildren;
    for (size_t i = 0; i < node.children.size(); ++i) {
        if (auto child = node.children[i].toPaneLayout(paneForIndex)) {
            keptWeights.push_back(weights[i]);
            keptChildren.push_back(std::move(*child));
        }
    }
    // Only a split with no child left vanishes here; a single survivor is still handed to
    // makeSplit.
    if (keptChildren.empty()) return std::nullopt;
    // Only exactly "vertical" stacks; every other string lays out side by side.
    const SplitOrientation axis = splitOrientationFromRaw(node.axis).value_or(SplitOrientation::Horizontal);
    // Stored splits carry no id, so applying the same tree twice gives live splits with different
    // ids.
    return PaneLayout::makeSplit(Uuid::random(), axis, std::move(keptWeights), std::move(keptChildren));
}

// The number from indexForPane is stored unchecked, so it must count positions in the same list
// the panes are saved in. Split ids are left out.
PersistedLayout PersistedLayout::fromPaneLayout(const PaneLayout &layout, const std::function<int64_t(const Uuid &)> &indexForPane)
{
    if (const auto *node = layout.asLeaf()) return leaf(indexForPane(node->paneID));
    const auto &node = *layout.asSplit();
    std::vector<PersistedLayout> children;
    children.reserve(node.children.size());
    for (const auto &child : node.children) children.push_back(fromPaneLayout(child, indexForPane));
    return split(std::string(rawName(node.axis)), node.weights, std::move(children));
}

// ---- PersistedTab

JSONValue PersistedTab::toJSON() const
{
    JSONValue::Object object;
    // An absent value leaves its key out, while an empty string is present and gets written. The
    // difference matters for `unsaved`, where an empty text still counts as unsaved text in
    // holdsUnsavedText.
    const auto putString = [&](const char *key, const std::optional<std::string> &value) {
        if (value) object[key] = JSONValue(*value);
    };
    putString("path", path);
    putString("unsaved", unsaved);
    putString("unsavedFile", unsavedFile);
    putOptionalNumber(object, "unsavedBaseDate", unsavedBaseDate);
    // The test is for presence, not for the value, so a size of 0 is written; the same holds for a
    // flag that is false.
    if (unsavedBaseSize) object["unsavedBaseSize"] = JSONValue(*unsavedBaseSize);
    putString("languageOverride", languageOverride);
    if (colouringHeld) object["colouringHeld"] = JSONValue(*colouringHeld);
    putString("kind", kind);
    putString("terminalCWD", terminalCWD);
    putString("terminalID", terminalID);
    putString("terminalTitle", terminalTitle);
    if (terminalCols) object["terminalCols"] = JSONValue(*terminalCols);
    if (terminalRows) object["terminalRows"] = JSONValue(*terminalRows);
    putString("assistantSessionID", assistantSessionID);
    putString("diffBase", diffBase);
    if (morphedFromDocument) object["morphedFromDocument"] = JSONValue(*morphedFromDocument);
    if (previewing) object["previewing"] = JSONValue(*previewing);
    putOptionalNumber(object, "previewScrollY", previewScrollY);
    return JSONValue(std::move(object));
}

// No field is required, so an empty object reads as a document tab with nothing set. Reading goes
// on after a bad field, and the caller learns of it only through `decoding`.
PersistedTab PersistedTab::decode(const JSONValue &json, const std::string &path, Decoding &decoding)
{
    PersistedTab tab;
    const JSONValue::Object *object = expectObject(json, path, decoding);
    if (!object) return tab;
    // Keys here must match those in toJSON. A field added on one side only would be lost between
    // save and restore without a failure.
    tab.path = readString(*object, "path", path, decoding);
    tab.unsaved = readString(*object, "unsaved", path, decoding);
    tab.unsavedFile = readString(*object, "unsavedFile", path, decoding);
    tab.unsavedBaseDate = readNumber(*object, "unsavedBaseDate", path, decoding);
    tab.unsavedBaseSize = readInteger(*object, "unsavedBaseSize", path, decoding);
    tab.languageOverride = readString(*object, "languageOverride", path, decoding);
    tab.colouringHeld = readBool(*object, "colouringHeld", path, decoding);
    tab.kind = readString(*object, "kind", path, decoding);
    tab.terminalCWD = readString(*object, "terminalCWD", path, decoding);
    tab.terminalID = readString(*object, "terminalID", path, decoding);
    tab.terminalTitle = readString(*object, "terminalTitle", path, decoding);
    tab.terminalCols = readInteger(*object, "terminalCols", path, decoding);
    tab.terminalRows = readInteger(*object, "terminalRows", path, decoding);
    tab.assistantSessionID = readString(*object, "assistantSessionID", path, decoding);
    tab.diffBase = readString(*object, "diffBase", path, decoding);
    tab.morphedFromDocument = readBool(*object, "morphedFromDocument", path, decoding);
    tab.previewing = readBool(*object, "previewing", path, decoding);
    tab.previewScrollY = readNumber(*object, "previewScrollY", path, decoding);
    return tab;
}

Result<PersistedTab> PersistedTab::fromJSON(const JSONValue &json)
{
    return decodeWhole<PersistedTab>(json, "tab");
}

// ---- PersistedPane

JSONValue PersistedPane::toJSON() const
{
    JSONValue::Object object;
    JSONValue::Array tabs;
    tabs.reserve(openTabs.size());
    for (const auto &tab : openTabs) tabs.push_back(tab.toJSON());
    // Written even when there are no tabs, because decode refuses a pane without this key.
    object["openTabs"] = JSONValue(std::move(tabs));
    if (activeTabIndex) object["activeTabIndex"] = JSONValue(*activeTabIndex);
    return JSONValue(std::move(object));
}

PersistedPane PersistedPane::decode(const JSONValue &json, const std::string &path, Decoding &decoding)
{
    PersistedPane pane;
    const JSONValue::Object *object = expectObject(json, path, decoding);
    if (!object) return pane;
    auto tabs = readArray<PersistedTab>(*object, "openTabs", path, decoding, [&](const JSONValue &value, const std::string &at) {
        return PersistedTab::decode(value, at, decoding);
    });
    // A missing list is a failure, but an empty one passes and gives a pane without tabs.
    if (!tabs && !decoding.failed()) decoding.fail(memberPath(path, "openTabs"), "is required");
    if (tabs) pane.openTabs = std::move(*tabs);
    // The index is not compared with the number of tabs: 5 with two tabs is kept as read, so
    // whoever uses it has to check the range.
    pane.activeTabIndex = readInteger(*object, "activeTabIndex", path, decoding);
    return pane;
}

Result<PersistedPane> PersistedPane::fromJSON(const JSONValue &json)
{
    return decodeWhole<PersistedPane>(json, "pane");
}

// ---- printers

std::ostream &operator<<(std::ostream &os, const PersistedLayout &layout)
{
    // Prints the saved form, so a NaN weight shows as 0: two layouts that compare unequal can
    // print alike.
    return os << layout.toJSON().serialize();
}

std::ostream &operator<<(std::ostream &os, const PersistedTab &tab)
{
    return os << tab.toJSON().serialize();
}

std::ostream &operator<<(std::ostream &os, const PersistedPane &pane)
{
    return os << pane.toJSON().serialize();
}

} // namespace tamb

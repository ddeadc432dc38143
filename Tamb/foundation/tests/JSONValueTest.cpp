#include "foundation/JSONPretty.h"
#include "foundation/JSONValue.h"
#include "foundation/testing/HeapInUse.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <malloc.h>
#include <limits>
#include <optional>
#include <utility>

namespace tamb {

TEST(JSONValueParse, LenientParseGivesEmptyObjectForBlankOrMalformedText)
{
    for (const char *text : {"", "   \n\t ", "{", "{\"a\":", "[1,2", "nope", "{\"a\":1} trailing", "\"\\ud800\"", "\xff"}) {
        SCOPED_TRACE(text);
        const JSONValue value = JSONValue::parse(text);
        ASSERT_TRUE(value.isObject());
        EXPECT_TRUE(value.asObject()->empty());
    }
}

TEST(JSONValueParse, TopLevelFragmentsKeepTheirCase)
{
    EXPECT_EQ(JSONValue::parse("42"), JSONValue(42));
    EXPECT_TRUE(JSONValue::parse("42").isNumber());
    EXPECT_EQ(JSONValue::parse(" true \n"), JSONValue(true));
    EXPECT_EQ(JSONValue::parse("\"hi\""), JSONValue("hi"));
    EXPECT_TRUE(JSONValue::parse("null").isNull());
    // true stays a Boolean and 1 stays a number: they never compare equal.
    EXPECT_TRUE(JSONValue::parse("1").isNumber());
    EXPECT_NE(JSONValue::parse("1"), JSONValue(true));
    EXPECT_NE(JSONValue::parse("true"), JSONValue(1));
}

TEST(JSONValueParse, StrictParseExplainsMalformedText)
{
    const std::pair<const char *, const char *> rows[] = {
        {"", "empty"},
        {"{\"a\" 1}", "malformed"},
        {"[1,]", "malformed"},
        {"\"abc\xff\"", "UTF-8"},
        {"\"\xc0\xaf\"", "UTF-8"},      // overlong "/"
        {"\"\xed\xa0\x80\"", "UTF-8"},  // an encoded surrogate
        {"\"\\ud800x\"", "malformed"}, // lone surrogate escape
        {"[1] 2", "malformed"},
    };
    for (const auto &[text, expected] : rows) {
        SCOPED_TRACE(text);
        auto result = JSONValue::parseStrict(text);
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().message.find(expected), std::string::npos) << result.error().message;
    }
}

namespace {

// A text and what a reader makes of it: the value serialised, or null for
// an error.
struct ReadRow {
    const char *text;
    const char *expected;
};

// Each row's text given to `read`: an error where the row expects one, else
// the value the row serialises.
template <class Reader>
void expectReads(std::initializer_list<ReadRow> rows, Reader read)
{
    for (const ReadRow &row : rows) {
        SCOPED_TRACE(row.text);
        auto result = read(row.text);
        if (!row.expected) {
            EXPECT_FALSE(result);
            continue;
        }
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result->serialize(), row.expected);
    }
}

} // namespace

// The head of a line cut off at any byte reads as what it says up to the
// cut; a fault before the cut is still an error.
TEST(JSONValueParse, TheHeadOfACutTextReadsUpToTheCut)
{
    expectReads({
        {R"({"type":"control_request","request_id":"r-1","request":{"subtype":"can_use_tool","input":{"command":"xxxx)",
         R"({"request":{"input":{},"subtype":"can_use_tool"},"request_id":"r-1","type":"control_request"})"},
        {R"({"a":"b","c")", R"({"a":"b"})"},
        {R"({"a":"b","c":)", R"({"a":"b"})"},
        {R"({"a":[1,2,{"b":tr)", R"({"a":[1,2,{}]})"},
        {R"({"a":"\u00)", R"({})"},
        {R"([{"a":"b"},)", R"([{"a":"b"}])"},
        {R"({"a":"b"})", R"({"a":"b"})"},
        {R"({"a" 1, "b":"xxxx)", nullptr},
        {"   ", nullptr},
    }, [](const char *text) { return JSONValue::parseHead(text); });
}

// A text broken in the middle reads as what it says before the break.
TEST(JSONValueParse, TheTextBeforeAFaultReadsAsAHeadCutThere)
{
    expectReads({
        {R"({"type":"user","message":{"content":[{"tool_use_id":"t1","type":"tool_result","content":"a \q b"}]}})",
         R"({"message":{"content":[{"tool_use_id":"t1","type":"tool_result"}]},"type":"user"})"},
        {R"({"a" 1, "b":"xxxx)", R"({})"},
        {R"({"a":"b",})", R"({"a":"b"})"},
        {R"({"a":[1,2,{"b":tr)", R"({"a":[1,2,{}]})"},
        {R"({"a":"b"})", R"({"a":"b"})"},
        {R"(x{"a":"b"})", nullptr},
        {"   ", nullptr},
    }, [](const char *text) { return JSONValue::parseBeforeFault(text); });
}

TEST(JSONValueParse, DeepNestingIsAnErrorNotACrash)
{
    for (size_t depth : {10000u, 200000u}) {
        const std::string arrays = std::string(depth, '[') + std::string(depth, ']');
        auto strict = JSONValue::parseStrict(arrays);
        ASSERT_FALSE(strict);
        EXPECT_NE(strict.error().message.find("deeper than 512"), std::string::npos) << strict.error().message;
        EXPECT_TRUE(JSONValue::parse(arrays).isObject());

        std::string objects;
        for (size_t i = 0; i < depth; ++i) objects += "{\"a\":";
        objects += "1" + std::string(depth, '}');
        EXPECT_FALSE(JSONValue::parseStrict(objects));
    }
}

TEST(JSONValueParse, DepthLimitIsExact)
{
    const auto nested = [](int depth) { return std::string(size_t(depth), '[') + std::string(size_t(depth), ']'); };
    EXPECT_TRUE(JSONValue::parseStrict(nested(512)));
    EXPECT_FALSE(JSONValue::parseStrict(nested(513)));
    EXPECT_TRUE(JSONValue::parseStrict(nested(3), 3));
    EXPECT_FALSE(JSONValue::parseStrict(nested(4), 3));
}

TEST(JSONValueParse, RepeatedKeyKeepsTheLastValue)
{
    const auto value = JSONValue::parse(R"({"a":1,"a":2})");
    EXPECT_EQ(value.integer("a"), 2);
}

TEST(JSONValuePrint, RoundTripsExactly)
{
    const char *texts[] = {
        "9007199254740993",           // 2^53 + 1
        "-9007199254740993",
        "9223372036854775807",
        "-9223372036854775808",
        "18446744073709551615",
        "0",
        "-1",
        "0.1",
        "2.5",
        "1e+20",
        "1.7976931348623157e+308",
        "5e-324",
        "[]",
        "{}",
        R"([1,"two",true,false,null,{"k":[]}])",
        R"({"a":{"b":{"c":[1,2,3]}},"z":""})",
        R"("quote \" backslash \\ slash / controls \b\f\n\r\t \u0001 \u001f")",
        "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        auto parsed = JSONValue::parseStrict(text);
        ASSERT_TRUE(parsed) << parsed.error().message;
        EXPECT_EQ(parsed->serialize(), text);
        auto again = JSONValue::parseStrict(parsed->serialize());
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *parsed);
    }
}

TEST(JSONValuePrint, IntegersStayIntegers)
{
    auto big = JSONValue::parseStrict("9007199254740993");
    ASSERT_TRUE(big);
    EXPECT_TRUE(big->isInteger());
    EXPECT_EQ(big->asInteger(), int64_t(9007199254740993));
    // Exact integers compare exactly: 2^53 and 2^53 + 1 differ although
    // their doubles are the same.
    EXPECT_NE(*big, *JSONValue::parseStrict("9007199254740992"));
    EXPECT_EQ(JSONValue::parse("3"), JSONValue(3.0));
}

TEST(JSONValuePrint, NumbersFollowTheIntegralRule)
{
    struct Row {
        JSONValue value;
        const char *text;
    };
    const Row rows[] = {
        {JSONValue(3.0), "3"},
        {JSONValue(-0.0), "0"},
        {JSONValue(2.5), "2.5"},
        {JSONValue(1e20), "1e+20"},
        {JSONValue(9007199254740991.0), "9007199254740991"},
        {JSONValue(9007199254740992.0), "9007199254740992"}, // shortest double form, no fraction
        {JSONValue(std::numeric_limits<double>::quiet_NaN()), "null"},
        {JSONValue(std::numeric_limits<double>::infinity()), "null"},
        {JSONValue(int64_t(-42)), "-42"},
        {JSONValue(uint64_t(18446744073709551615ull)), "18446744073709551615"},
    };
    for (const auto &row : rows) EXPECT_EQ(row.value.serialize(), row.text);

    EXPECT_TRUE(JSONValue(3.0).toJson().is_number_integer());
    EXPECT_TRUE(JSONValue(2.5).toJson().is_number_float());
    EXPECT_TRUE(JSONValue(1e20).toJson().is_number_float());
    EXPECT_TRUE(JSONValue(std::nan("")).toJson().is_null());
}

TEST(JSONValuePrint, SurrogatePairsAndEscapes)
{
    auto parsed = JSONValue::parseStrict(R"("\ud83d\ude00\u00e9\u0000")");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed->asString(), std::string("\xf0\x9f\x98\x80\xc3\xa9", 6) + std::string(1, '\0'));
    EXPECT_EQ(parsed->serialize(), "\"\xf0\x9f\x98\x80\xc3\xa9\\u0000\"");
}

TEST(JSONValuePrint, InvalidUtf8InAStringStillPrintsValidJSON)
{
    const JSONValue value(std::string("a\xff" "b\xe2\x82", 5));
    const std::string text = value.serialize();
    EXPECT_EQ(text, R"("a\ufffdb\ufffd\ufffd")");
    EXPECT_TRUE(JSONValue::parseStrict(text));
}

TEST(JSONValuePrint, PrettyPrintIndentsTwoBlanks)
{
    const auto value = JSONValue::parse(R"({"b":[1,{}],"a":"x","c":[]})");
    EXPECT_EQ(value.serializePretty(), "{\n  \"a\": \"x\",\n  \"b\": [\n    1,\n    {}\n  ],\n  \"c\": []\n}");
    EXPECT_EQ(value.serialize(), R"({"a":"x","b":[1,{}],"c":[]})");
    // Another key separator, at every level; strings keep their own ": ".
    const auto nested = JSONValue::parse(R"({"k: v":{"p":"/a: b"}})");
    EXPECT_EQ(serializePretty(nested, " : "), "{\n  \"k: v\" : {\n    \"p\" : \"/a: b\"\n  }\n}");
}

TEST(JSONValueAccess, TypedLookups)
{
    const auto value = JSONValue::parse(R"({"s":"text","n":4,"f":1.5,"b":false,"o":{},"a":[1]})");
    EXPECT_EQ(value.string("s"), "text");
    EXPECT_EQ(value.string("n"), std::nullopt);
    EXPECT_EQ(value.string("missing"), std::nullopt);
    EXPECT_EQ(value.boolean("b"), false);
    EXPECT_EQ(value.boolean("n"), std::nullopt);
    EXPECT_EQ(value.number("n"), 4.0);
    EXPECT_EQ(value.integer("n"), 4);
    EXPECT_EQ(value.integer("f"), std::nullopt);
    ASSERT_NE(value.find("a"), nullptr);
    EXPECT_TRUE(value.find("a")->isArray());

    const auto array = JSONValue::parse("[\"s\"]");
    EXPECT_EQ(array.string("s"), std::nullopt);
    EXPECT_EQ(array.find("s"), nullptr);
    EXPECT_EQ(JSONValue(1e300).asInteger(), std::nullopt);
    EXPECT_EQ(JSONValue(uint64_t(1) << 63).asInteger(), std::nullopt);
}

TEST(JSONValueAccess, EqualityIgnoresInsertionOrder)
{
    JSONValue a;
    a["x"] = 1;
    a["y"] = "two";
    JSONValue b;
    b["y"] = "two";
    b["x"] = 1;
    EXPECT_EQ(a, b);
    b["x"] = 2;
    EXPECT_NE(a, b);
    EXPECT_NE(JSONValue::parse("[1,2]"), JSONValue::parse("[2,1]"));
    EXPECT_EQ(JSONValue(), JSONValue(nullptr));
    EXPECT_NE(JSONValue(), JSONValue::object());
}

TEST(JSONValueAccess, MutationBuildsDocuments)
{
    JSONValue doc;
    doc["list"].push(1);
    doc["list"].push("x");
    doc["nested"]["deep"] = true;
    EXPECT_EQ(doc.serialize(), R"({"list":[1,"x"],"nested":{"deep":true}})");

    JSONValue copy = doc;
    copy["list"].push(3);
    EXPECT_EQ(doc.find("list")->asArray()->size(), 2u); // copies are independent
    JSONValue moved = std::move(copy);
    EXPECT_TRUE(copy.isNull());
    EXPECT_EQ(moved.find("list")->asArray()->size(), 3u);

    // Assigning a member of itself to a value must not lose the member.
    JSONValue self = JSONValue::parse(R"({"inner":{"k":1}})");
    self = *self.find("inner");
    EXPECT_EQ(self.integer("k"), 1);
    JSONValue selfMoved = JSONValue::parse(R"({"inner":{"k":2}})");
    selfMoved = std::move((*selfMoved.asObject())["inner"]);
    EXPECT_EQ(selfMoved.integer("k"), 2);
}

// A copy of a large value (a plan of 20,000 items, a 3 MB string) takes
// no room of its own until it changes; whichever of the two changes, by
// any of the ways to change one, the other stays as it was, at every depth.
TEST(JSONValueAccess, CopiesShareWhatTheyHoldUntilOneOfThemChanges)
{
    JSONValue::Array items;
    for (int k = 0; k < 20000; ++k)
        items.push_back(JSONValue::object({{"content", JSONValue("Check module " + std::to_string(k))}, {"status", JSONValue("pending")}}));
    JSONValue plan = JSONValue::object({{"todos", JSONValue(std::move(items))}, {"command", JSONValue(std::string(3 << 20, 'x'))}});
    const std::string text = plan.serialize();

    const size_t before = testing::heapBytesInUse();
    std::vector<JSONValue> copies(8, plan);
    JSONValue assigned;
    assigned = plan;
    EXPECT_LT(testing::heapBytesInUse() - before, size_t(4096)) << "bytes taken by nine copies";
    EXPECT_TRUE(copies[0] == plan);

    using Change = std::function<void(JSONValue &)>;
    const std::vector<std::pair<std::string, Change>> changes{
        {"a member set", [](JSONValue &v) { v["command"] = "ls"; }},
        {"a member added", [](JSONValue &v) { v["added"] = 1; }},
        {"an item pushed", [](JSONValue &v) { v["todos"].push("more"); }},
        {"an item changed in place", [](JSONValue &v) { (*v["todos"].asArray())[7]["status"] = "completed"; }},
        {"an item's member through the object", [](JSONValue &v) { (*(*v.asObject())["todos"].asArray())[19999]["content"] = "x"; }},
        {"a member erased", [](JSONValue &v) { v.asObject()->erase("command"); }},
        {"replaced whole", [](JSONValue &v) { v = JSONValue::parse("[1]"); }},
    };
    for (const auto &[name, change] : changes) {
        JSONValue copy = plan;
        change(copy);
        EXPECT_EQ(plan.serialize(), text) << name << ": the original changed with its copy";
        EXPECT_NE(copy.serialize(), text) << name;
        JSONValue original = JSONValue::parse(text), kept = original;
        change(original);
        EXPECT_EQ(kept.serialize(), text) << name << ": the copy changed with its original";
    }
    // A value changed while another holds it lets go of it; the other
    // still reads it whole.
    JSONValue held = copies[3];
    copies.clear();
    assigned = JSONValue();
    held["todos"].push(1);
    EXPECT_EQ(plan.serialize(), text);
    EXPECT_EQ(held.find("todos")->asArray()->size(), 20001u);
}

// A string's bytes read in place: a long string's copies view the one
// block they share, a short one its own bytes; any other case reads as
// nothing.
TEST(JSONValueAccess, AStringsBytesReadInPlace)
{
    const std::string text(4096, 'y');
    const JSONValue parsed = JSONValue::parse(R"({"long":")" + text + R"(","short":"ok","number":4})");
    const JSONValue member = *parsed.find("long"), copy = member;
    ASSERT_TRUE(member.asStringView() && copy.asStringView());
    EXPECT_EQ(*copy.asStringView(), text);
    EXPECT_EQ(copy.asStringView()->data(), member.asStringView()->data()) << "a copy shares the block";
    EXPECT_EQ(parsed.find("short")->asStringView(), std::optional<std::string_view>("ok"));
    EXPECT_EQ(JSONValue("").asStringView(), std::optional<std::string_view>(""));
    for (const JSONValue &other : {*parsed.find("number"), JSONValue(), JSONValue(true), parsed, JSONValue::array({JSONValue("x")})})
        EXPECT_EQ(other.asStringView(), std::nullopt) << other.serialize();
}

// A parsed document holds about what it says: a plan of 20,000 to-dos of
// three members each (an agent's TodoWrite) takes a few hundred bytes a
// to-do, not a block for each member and each of its texts, and a 3 MB
// string takes 3 MB, not the room the reader grew while reading it.
TEST(JSONValueParse, AParsedDocumentHoldsLittleMoreThanItsText)
{
    std::string plan = "{\"todos\":[";
    for (int k = 0; k < 20000; ++k) {
        if (k) plan += ',';
        plan += "{\"content\":\"Check module " + std::to_string(k) + "\",\"activeForm\":\"Checking module " + std::to_string(k) +
                "\",\"status\":\"" + (k % 3 ? "pending" : "completed") + "\"}";
    }
    plan += "]}";
    const std::string command = "{\"command\":\"" + std::string(3 << 20, 'x') + "\"}";
    struct Row {
        const char *name;
        const std::string &text;
        size_t allowed;
    };
    const Row rows[] = {
        {"a plan of 20,000 to-dos", plan, 20000 * 360},
        {"a 3 MB string", command, (3 << 20) + 4096},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const size_t before = testing::heapBytesInUse();
        std::optional<JSONValue> parsed = JSONValue::parse(row.text);
        const size_t held = testing::heapBytesInUse() - before;
        EXPECT_LT(held, row.allowed) << "bytes held by the parsed document";
        EXPECT_EQ(parsed->serialize(), JSONValue::fromJson(nlohmann::json::parse(row.text)).serialize());
    }
    const JSONValue todos = JSONValue::parse(plan);
    const JSONValue &last = todos.find("todos")->asArray()->back();
    EXPECT_EQ(last.string("content"), "Check module 19999");
    EXPECT_EQ(last.string("activeForm"), "Checking module 19999");
    EXPECT_EQ(last.string("status"), "pending");
}

// An object's keys in any order, repeated or not, read back sorted, each
// once with its last value, hundreds of thousands of them in reverse order
// too.
// A member's key of up to 15 bytes sits in the member itself: an object of
// 100,000 members takes 32 bytes a member (a value and its key), not 48;
// keys of every length, an empty one, one with a zero byte and one of
// megabytes read back, compare, copy and move as strings do.
TEST(JSONValueParse, AMembersKeyOfAFewBytesIsHeldInTheMember)
{
    constexpr int count = 100000;
    std::string wide = "{";
    for (int k = 0; k < count; ++k) wide += std::string(k ? "," : "") + "\"k" + std::to_string(1000000 + k) + "\":" + std::to_string(k % 10);
    wide += "}";
    const size_t before = testing::heapBytesInUse();
    const JSONValue parsed = JSONValue::parse(wide);
    const size_t held = testing::heapBytesInUse() - before;
    EXPECT_LT(held, size_t(count) * 36) << "bytes held by 100,000 members";
    ASSERT_EQ(parsed.asObject()->size(), size_t(count));
    EXPECT_EQ(parsed.serialize(), wide);

    const std::vector<std::string> keys{"", "a", std::string("n\0l", 3), std::string(14, 'b'), std::string(15, 'c'), std::string(16, 'd'),
                                        "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", std::string(100, 'e'), std::string(3 << 20, 'f')};
    JSONValue::Object members;
    for (size_t k = 0; k < keys.size(); ++k) members[keys[k]] = JSONValue(int(k));
    const JSONValue object(members);
    const std::string text = object.serialize();
    const JSONValue again = JSONValue::parse(text);
    EXPECT_TRUE(again == object);
    std::vector<std::string> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    size_t index = 0;
    for (const auto &[key, value] : *again.asObject()) {
        ASSERT_LT(index, sorted.size());
        SCOPED_TRACE(sorted[index].substr(0, 20));
        EXPECT_EQ(key, sorted[index]);
        EXPECT_EQ(key.size(), sorted[index].size());
        EXPECT_EQ(key.c_str()[key.size()], '\0') << "ends in a zero byte";
        EXPECT_EQ(std::string(key), sorted[index]);
        const size_t at = size_t(std::find(keys.begin(), keys.end(), sorted[index]) - keys.begin());
        EXPECT_EQ(value.asInteger(), int64_t(at));
        EXPECT_EQ(again.find(sorted[index])->asInteger(), int64_t(at));
        JSONKey copy = key, moved = JSONKey(key);
        EXPECT_EQ(copy, key);
        EXPECT_EQ(moved, key);
        JSONKey assigned("x");
        assigned = copy;
        EXPECT_EQ(assigned, key);
        assigned = std::move(moved);
        EXPECT_EQ(assigned, key);
        JSONKey &self = assigned;
        assigned = self;
        EXPECT_EQ(assigned, key);
        EXPECT_EQ(std::string("<") + key + ">", "<" + sorted[index] + ">");
        ++index;
    }
    EXPECT_EQ(index, sorted.size());
    EXPECT_LT(JSONKey("abc"), JSONKey("abd"));
    EXPECT_LT(JSONKey(std::string(15, 'z')), JSONKey(std::string(16, 'z')));
    EXPECT_EQ(sizeof(JSONKey), 16u);
}

TEST(JSONValueParse, MembersInAnyOrderReadBackSortedWithTheirLastValue)
{
    EXPECT_EQ(JSONValue::parse(R"({"b":1,"a":2,"c":3,"b":4,"a":5})").serialize(), R"({"a":5,"b":4,"c":3})");
    EXPECT_EQ(JSONValue::parse(R"({"":1,"é":2,"Z":3,"z":4,"aa":5,"a":6})").serialize(), R"({"":1,"Z":3,"a":6,"aa":5,"z":4,"é":2})");

    std::string reversed = "{";
    for (int k = 200000; k > 0; --k) reversed += (k == 200000 ? "" : ",") + ("\"k" + std::to_string(1000000 + k) + "\":" + std::to_string(k));
    reversed += "}";
    const JSONValue value = JSONValue::parse(reversed);
    const JSONValue::Object &members = *value.asObject();
    ASSERT_EQ(members.size(), 200000u);
    EXPECT_EQ(members.begin()->first, "k1000001");
    EXPECT_EQ(members.rbegin()->first, "k1200000");
    EXPECT_EQ(value.integer("k1123456"), 123456);
}

TEST(JSONValueInterop, ConvertsToAndFromNlohmann)
{
    const auto json = nlohmann::json::parse(R"({"a":[1,2.5,"s",null,true],"u":18446744073709551615})");
    const JSONValue value = JSONValue::fromJson(json);
    EXPECT_EQ(value.serialize(), R"({"a":[1,2.5,"s",null,true],"u":18446744073709551615})");
    EXPECT_EQ(value.toJson(), json);

    // As a field of a record converted by nlohmann.
    nlohmann::json record;
    record["input"] = JSONValue::parse(R"({"path":"a.txt","lines":[1,2]})");
    EXPECT_EQ(record.dump(), R"({"input":{"lines":[1,2],"path":"a.txt"}})");
    const auto back = record.at("input").get<JSONValue>();
    EXPECT_EQ(back.string("path"), "a.txt");
}

} // namespace tamb

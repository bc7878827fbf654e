// The bridge wire: calls parsed from the page and answers as safe scripts.

#include <gtest/gtest.h>

#include "lib/bridge/bridge_wire.h"

namespace ka {
namespace {

TEST(BridgeWire, ParsesCalls) {
  auto parsed = bridge::parse_call(R"({"id":7,"cmd":"get_manager_version","args":{"a":1}})");
  ASSERT_TRUE(parsed.call);
  EXPECT_EQ(parsed.call->id, 7u);
  EXPECT_EQ(parsed.call->cmd, "get_manager_version");
  EXPECT_EQ(parsed.call->args, Json::parse(R"({"a":1})"));

  for (const char* no_args : {R"({"id":1,"cmd":"x"})", R"({"id":1,"cmd":"x","args":null})"}) {
    auto call = bridge::parse_call(no_args);
    ASSERT_TRUE(call.call) << no_args;
    EXPECT_TRUE(call.call->args.is_object() && call.call->args.empty());
  }
}

TEST(BridgeWire, RejectsBadPostsKeepingTheIdWhenThereIsOne) {
  struct Case {
    const char* text;
    bool has_id;
    const char* error;
  };
  const Case cases[] = {
      {"not json", false, "bridge message is not valid JSON"},
      {"[1,2]", false, "bridge message must be a JSON object"},
      {R"({"cmd":"x"})", false, "bridge message needs a non-negative integer 'id'"},
      {R"({"id":-1,"cmd":"x"})", false, "bridge message needs a non-negative integer 'id'"},
      {R"({"id":1.5,"cmd":"x"})", false, "bridge message needs a non-negative integer 'id'"},
      {R"({"id":"1","cmd":"x"})", false, "bridge message needs a non-negative integer 'id'"},
      {R"({"id":3})", true, "bridge message needs a command name 'cmd'"},
      {R"({"id":3,"cmd":""})", true, "bridge message needs a command name 'cmd'"},
      {R"({"id":3,"cmd":5})", true, "bridge message needs a command name 'cmd'"},
      {R"({"id":3,"cmd":"save_session","args":[1]})", true,
       "arguments of command 'save_session' must be a JSON object"},
  };
  for (const auto& c : cases) {
    auto parsed = bridge::parse_call(c.text);
    EXPECT_FALSE(parsed.call) << c.text;
    EXPECT_EQ(parsed.id.has_value(), c.has_id) << c.text;
    EXPECT_EQ(parsed.error, c.error) << c.text;
  }
}

// JSON.stringify writes a lone surrogate of a page string as an escape that is not valid JSON;
// the call still arrives, with U+FFFD in its place, so it can be answered.
TEST(BridgeWire, LoneSurrogatesBecomeReplacementCharacters) {
  struct Case {
    const char* value;     // the JSON string literal's inside, as the page writes it
    const char* expected;  // the UTF-8 text the call carries
  };
  const Case cases[] = {
      {R"(a\ud800b)",
       "a\xEF\xBF\xBD"
       "b"},
      {R"(\uDBFF)", "\xEF\xBF\xBD"},
      {R"(\udc00x)",
       "\xEF\xBF\xBD"
       "x"},
      {R"(\udc00\ud800)", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {R"(\ud800\u0041)",
       "\xEF\xBF\xBD"
       "A"},
      {R"(\ud800\ud83d\ude00)", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
      {R"(\\ud800)", "\\ud800"},
      {R"(\\\ud800)", "\\\xEF\xBF\xBD"},
      {R"(\"\ud800\n)", "\"\xEF\xBF\xBD\n"},
  };
  for (const auto& c : cases) {
    std::string text = std::string(R"({"id":12,"cmd":"shell.open","args":{"url":")") + c.value + "\"}}";
    auto parsed = bridge::parse_call(text);
    ASSERT_TRUE(parsed.call) << text << ": " << parsed.error;
    EXPECT_EQ(parsed.call->id, 12u);
    EXPECT_EQ(parsed.call->args["url"], c.expected) << text;
  }
  // In a key and in the command name too.
  auto parsed = bridge::parse_call(R"({"id":2,"cmd":"x\ud800","args":{"\udfff":1}})");
  ASSERT_TRUE(parsed.call) << parsed.error;
  EXPECT_EQ(parsed.call->cmd, "x\xEF\xBF\xBD");
  EXPECT_TRUE(parsed.call->args.contains("\xEF\xBF\xBD"));
}

TEST(BridgeWire, ChannelsAreOnlyTheChannelObject) {
  Json channel = Json::parse(R"({"__channel":4})");
  EXPECT_EQ(bridge::channel_id(&channel), 4u);
  for (const char* text : {R"({"__channel":-1})", R"({"__channel":"4"})", R"({"__channel":4,"x":1})", "4",
                           "null", R"({"channel":4})"}) {
    Json value = Json::parse(text);
    EXPECT_FALSE(bridge::channel_id(&value)) << text;
  }
  EXPECT_FALSE(bridge::channel_id(nullptr));
}

TEST(BridgeWire, ScriptsAreSafeJavaScript) {
  EXPECT_EQ(bridge::answer_script(3, true, Json::parse(R"({"a":[1,null]})")),
            R"(window.__kaBridge.answer(3,true,{"a":[1,null]}))");
  EXPECT_EQ(bridge::answer_script(4, false, Json("unknown command 'x'")),
            R"(window.__kaBridge.answer(4,false,"unknown command 'x'"))");
  EXPECT_EQ(bridge::message_script(9, Json::parse(R"({"percent":50})")),
            R"(window.__kaBridge.message(9,{"percent":50}))");
  // Quotes, script end tags, line separators and invalid UTF-8 cannot break out of the call.
  std::string hostile = "\"); alert(1); (\"</script>\u2028\xff";
  EXPECT_EQ(bridge::answer_script(1, false, Json(hostile)),
            R"(window.__kaBridge.answer(1,false,"\"); alert(1); (\"</script>\u2028\ufffd"))");
}

}  // namespace
}  // namespace ka

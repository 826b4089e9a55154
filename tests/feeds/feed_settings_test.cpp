// Feed URLs and the [Feeds] section.
#include "feeds/feed_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace skelmar {
namespace {

TEST(FeedSettings, MqttUrlsTakeTheirOptionsButNeverAPassword) {
  MqttOptions o;
  std::string error;
  ASSERT_TRUE(ParseMqttUrl("mqtt://broker.lan", "north", o, error)) << error;
  EXPECT_EQ(o.host, "broker.lan");
  EXPECT_EQ(o.port, 1883);
  EXPECT_FALSE(o.tls);
  EXPECT_EQ(o.base, "skelmar/north");
  EXPECT_EQ(o.qos, 1);  // 0 may lose what goes into a dying connection
  EXPECT_FALSE(o.retain);

  ASSERT_TRUE(
      ParseMqttUrl("mqtts://10.0.0.2:9883?base=pagers/x/&qos=1&retain=1&ca=/etc/ca.pem&user=rx"
                   "&passfile=/run/pw",
                   "north", o, error))
      << error;
  EXPECT_TRUE(o.tls);
  EXPECT_EQ(o.port, 9883);
  EXPECT_EQ(o.base, "pagers/x");
  EXPECT_EQ(o.qos, 1);
  EXPECT_TRUE(o.retain);
  EXPECT_EQ(o.ca, "/etc/ca.pem");
  EXPECT_EQ(o.user, "rx");
  EXPECT_EQ(o.passfile, "/run/pw");
  EXPECT_TRUE(ParseMqttUrl("mqtts://h", "n", o, error));
  EXPECT_EQ(o.port, 8883);
  ASSERT_TRUE(ParseMqttUrl("mqtt://[::1]:1884?clientid=rx-1&ha=1", "n", o, error)) << error;
  EXPECT_EQ(o.host, "::1");
  EXPECT_EQ(o.port, 1884);
  EXPECT_EQ(o.clientId, "rx-1");
  EXPECT_TRUE(o.homeAssistant);

  for (const char* bad :
       {"mqtt://rx:secret@broker", "mqtt://broker?password=secret", "mqtt://broker?qos=2",
        "mqtt://broker?base=a/#", "tcp://broker", "mqtt://broker:0", "mqtt://?qos=1",
        "mqtt://broker?colour=red", "mqtt://[::1", "mqtt://[::1]x", "mqtt://broker?ca=/etc/ca.pem",
        "mqtts://broker?cert=/c.pem"}) {
    error.clear();
    EXPECT_FALSE(ParseMqttUrl(bad, "n", o, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
    EXPECT_EQ(error.find("secret"), std::string::npos) << error;
  }
}

TEST(FeedSettings, PagerMonEndpointAndTheFeedsSection) {
  PagerMonOptions p;
  std::string error;
  ASSERT_TRUE(ParsePagerMonUrl("https://pm.lan:3000/?tones=1", p, error)) << error;
  EXPECT_EQ(p.endpoint, "https://pm.lan:3000/api/messages");
  EXPECT_TRUE(p.tones);
  EXPECT_FALSE(ParsePagerMonUrl("pm.lan:3000", p, error));
  ASSERT_TRUE(ParsePagerMonUrl("http://pm?address=capcode+function&keyfile=/run/k", p, error));
  EXPECT_TRUE(p.addressWithFunction);
  EXPECT_EQ(p.keyfile, "/run/k");
  EXPECT_FALSE(ParsePagerMonUrl("http://pm?address=function", p, error));

  const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "feeds.ini";
  std::ofstream(file) << "[Skelmar]\nLabel=wrong\n[Feeds]\nLabel=north\nMQTT=mqtt://b?qos=1\n"
                         "PagerMon=http://pm:3000  https://pm2/x\nDedupe=60\n";
  FeedSettings s;
  ReadFeedSettings(file, s);
  EXPECT_EQ(s.label, "north");
  EXPECT_EQ(s.mqtt, "mqtt://b?qos=1");
  EXPECT_EQ(s.pagermon, (std::vector<std::string>{"http://pm:3000", "https://pm2/x"}));
  EXPECT_EQ(s.dedupeSeconds, 60);
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace skelmar

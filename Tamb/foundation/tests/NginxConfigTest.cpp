/*
 * Pins down two separate ways to recognise nginx configuration: by the path of a file and by the
 * text inside it.
 */
#include "foundation/NginxConfig.h"

#include <gtest/gtest.h>
#include <utility>

namespace tamb {
namespace {

TEST(NginxConfig, RecognisesFilesByPlace)
{
    // A .nginx suffix is enough in any folder, while .conf and the sites-* folders count only with
    // nginx somewhere in the path.
    const std::pair<const char *, bool> rows[] = {
        {"/etc/site.nginx", true},
        {"/etc/x/site.NGINX", true},
        {"/etc/nginx/app.conf", true},
        {"/etc/nginx/conf.d/app.conf", true},
        {"/srv/my-nginx.conf", true},
        {"/srv/conf/app.CONF", false},
        {"/etc/nginx/sites-available/default", true},
        {"/etc/nginx/sites-enabled/default", true},
        {"/etc/apache/sites-enabled/default", false},
        {"/etc/nginx/default", false},
        {"/etc/nginx/app.txt", false},
    };
    for (const auto &[path, nginx] : rows) EXPECT_EQ(NginxConfig::isConfigFile(path), nginx) << path;
}

TEST(NginxConfig, RecognisesBlocksByContent)
{
    EXPECT_TRUE(NginxConfig::matchesContent(u"# site\nserver {\n  listen 80;\n}\n"));
    EXPECT_TRUE(NginxConfig::matchesContent(u"  location /api {"));
    // The keyword has to be a whole word at the start of its line, indentation aside.
    EXPECT_FALSE(NginxConfig::matchesContent(u"server_name x;\n"));
    EXPECT_FALSE(NginxConfig::matchesContent(u"servers {"));
    EXPECT_FALSE(NginxConfig::matchesContent(u"x = server {"));
    EXPECT_FALSE(NginxConfig::matchesContent(u""));
}

} // namespace
} // namespace tamb

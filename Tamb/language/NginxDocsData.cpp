/*
 * Keeps the default catalogue of nginx directives and variables inside the program as one JSON
 * text, so that no file has to be found or read at run time. NginxDocs::shared asks for this text
 * once, decodes it and keeps the result; a hover or completion works on the decoded catalogue and
 * not on the text. A syntax error or a missing key in here does not stop the build but shows at
 * run time, as an empty catalogue.
 */
#include "language/NginxDocs.h"

namespace tamb {

// The built-in nginx documentation, in the catalog's JSON resource format so
// that the same decoder reads it as any replacement resource.
std::string_view NginxDocs::builtInResource()
{
    // A raw string, so "\n" and "\"" in it are JSON escapes that reach the parser untouched. Every
    // entry needs name, family, module and url; a directive also needs syntax and contexts as
    // arrays of strings, while default, since and doc may be missing. Entries of one name and
    // family are tried in the order written here, so the more usual one goes first. A block
    // directive's syntax line has to end with exactly "{ ... }" to be offered as a keyword.
    // Variable names start with "$", and "prefix": true marks the start of a family of names.
    static constexpr std::string_view resource = R"json({
 "directives": [
  {
   "name": "user",
   "family": "core",
   "module": "ngx_core_module",
   "url": "ngx_core_module.html#user",
   "syntax": [
    "user user [group];"
   ],
   "contexts": [
    "main"
   ],
   "default": "nobody nobody",
   "doc": "The user and group of the worker processes."
  },
  {
   "name": "worker_processes",
   "family": "core",
   "module": "ngx_core_module",
   "url": "ngx_core_module.html#worker_processes",
   "syntax": [
    "worker_processes number | auto;"
   ],
   "contexts": [
    "main"
   ],
   "default": "1",
   "doc": "The number of worker processes. `auto` uses one per CPU core."
  },
  {
   "name": "worker_connections",
   "family": "core",
   "module": "ngx_core_module",
   "url": "ngx_core_module.html#worker_connections",
   "syntax": [
    "worker_connections number;"
   ],
   "contexts": [
    "events"
   ],
   "default": "512",
   "doc": "The most connections a worker process may open at once, counting connections to proxied servers."
  },
  {
   "name": "worker_rlimit_nofile",
   "family": "core",
   "module": "ngx_core_module",
   "url": "ngx_core_module.html#worker_rlimit_nofile",
   "syntax": [
    "worker_rlimit_nofile number;"
   ],
   "contexts": [
    "main"
   ],
   "doc": "The limit on open files of the worker processes."
  },
  {
   "name": "pid",
   "family": "core",
   "module": "ngx_core_module",
   "url": "ngx_core_module.html#pid",
   "syntax": [
    "pid file;"
   ],
   "contexts": [
    "main"
   ],
   "default": "logs/nginx.pid",
   "doc": "The file that holds the main process's id."
  },
  {
   "name": "error_log",
   "family": "core",
   "module": "ngx_core_module",
   "url": "ngx_core_module.html#error_log",
   "syntax": [
    "error_log file [level];"
   ],
   "contexts": [
    "main",
    "http",
    "mail",
    "stream",
    "server",
    "location"
   ],
   "default": "logs/error.log error",
   "doc": "Where errors are logged, and from which level on: `debug`, `info`, `notice`, `warn`, `error`, `crit`, `alert` or `emerg`."
  },
  {
   "name": "events",
   "family": "core",
   "module": "ngx_core_module",
   "url": "ngx_core_module.html#events",
   "syntax": [
    "events { ... }"
   ],
   "contexts": [
    "main"
   ],
   "doc": "The block of settings for connection processing."
  },
  {
   "name": "include",
   "family": "core",
   "module": "ngx_core_module",
   "url": "ngx_core_module.html#include",
   "syntax": [
    "include file | mask;"
   ],
   "contexts": [
    "any"
   ],
   "doc": "Includes another file, or the files matching a mask, in place."
  },
  {
   "name": "daemon",
   "family": "core",
   "module": "ngx_core_module",
   "url": "ngx_core_module.html#daemon",
   "syntax": [
    "daemon on | off;"
   ],
   "contexts": [
    "main"
   ],
   "default": "on",
   "doc": "Whether nginx runs as a daemon."
  },
  {
   "name": "env",
   "family": "core",
   "module": "ngx_core_module",
   "url": "ngx_core_module.html#env",
   "syntax": [
    "env variable[=value];"
   ],
   "contexts": [
    "main"
   ],
   "default": "TZ",
   "doc": "Keeps an environment variable of the main process, or sets one, for the workers."
  },
  {
   "name": "load_module",
   "family": "core",
   "module": "ngx_core_module",
   "url": "ngx_core_module.html#load_module",
   "syntax": [
    "load_module file;"
   ],
   "contexts": [
    "main"
   ],
   "since": "1.9.11",
   "doc": "Loads a dynamic module."
  },
  {
   "name": "multi_accept",
   "family": "core",
   "module": "ngx_core_module",
   "url": "ngx_core_module.html#multi_accept",
   "syntax": [
    "multi_accept on | off;"
   ],
   "contexts": [
    "events"
   ],
   "default": "off",
   "doc": "Whether a worker accepts all new connections at once."
  },
  {
   "name": "use",
   "family": "core",
   "module": "ngx_core_module",
   "url": "ngx_core_module.html#use",
   "syntax": [
    "use method;"
   ],
   "contexts": [
    "events"
   ],
   "doc": "The connection processing method, such as `epoll`."
  },
  {
   "name": "http",
   "family": "core",
   "module": "ngx_core_module",
   "url": "ngx_core_module.html#http",
   "syntax": [
    "http { ... }"
   ],
   "contexts": [
    "main"
   ],
   "doc": "The block of the HTTP server's settings."
  },
  {
   "name": "stream",
   "family": "core",
   "module": "ngx_core_module",
   "url": "ngx_core_module.html#stream",
   "syntax": [
    "stream { ... }"
   ],
   "contexts": [
    "main"
   ],
   "since": "1.9.0",
   "doc": "The block of the TCP and UDP proxy's settings."
  },
  {
   "name": "mail",
   "family": "core",
   "module": "ngx_core_module",
   "url": "ngx_core_module.html#mail",
   "syntax": [
    "mail { ... }"
   ],
   "contexts": [
    "main"
   ],
   "doc": "The block of the mail proxy's settings."
  },
  {
   "name": "server",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#server",
   "syntax": [
    "server { ... }"
   ],
   "contexts": [
    "http"
   ],
   "doc": "A virtual server."
  },
  {
   "name": "listen",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#listen",
   "syntax": [
    "listen address[:port] [default_server] [ssl] [http2] [proxy_protocol] [reuseport] ...;",
    "listen port [default_server] [ssl] ...;",
    "listen unix:path [default_server] [ssl] ...;"
   ],
   "contexts": [
    "server"
   ],
   "default": "*:80 | *:8000",
   "doc": "The address and port, or UNIX socket, on which the server accepts requests.\n\n`default_server` makes it the server for requests whose host matches no `server_name`."
  },
  {
   "name": "server_name",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#server_name",
   "syntax": [
    "server_name name ...;"
   ],
   "contexts": [
    "server"
   ],
   "default": "\"\"",
   "doc": "The names of the virtual server: exact names, names with a leading or trailing `*`, or regular expressions starting with `~`."
  },
  {
   "name": "location",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#location",
   "syntax": [
    "location [ = | ~ | ~* | ^~ ] uri { ... }",
    "location @name { ... }"
   ],
   "contexts": [
    "server",
    "location"
   ],
   "doc": "Settings for requests whose URI matches.\n\n`=` matches exactly, `^~` stops the search for regular expressions, `~` and `~*` are regular expressions (the latter without regard to case)."
  },
  {
   "name": "root",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#root",
   "syntax": [
    "root path;"
   ],
   "contexts": [
    "http",
    "server",
    "location",
    "if in location"
   ],
   "default": "html",
   "doc": "The root folder for requests: the URI is appended to it."
  },
  {
   "name": "alias",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#alias",
   "syntax": [
    "alias path;"
   ],
   "contexts": [
    "location"
   ],
   "doc": "A replacement for the matched part of the location: the rest of the URI is appended to it."
  },
  {
   "name": "try_files",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#try_files",
   "syntax": [
    "try_files file ... uri;",
    "try_files file ... =code;"
   ],
   "contexts": [
    "server",
    "location"
   ],
   "doc": "Checks the files in order and serves the first that exists; otherwise redirects internally to the last parameter, or returns its code."
  },
  {
   "name": "client_max_body_size",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#client_max_body_size",
   "syntax": [
    "client_max_body_size size;"
   ],
   "contexts": [
    "http",
    "server",
    "location"
   ],
   "default": "1m",
   "doc": "The largest request body allowed. Larger requests get 413. 0 turns the check off."
  },
  {
   "name": "keepalive_timeout",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#keepalive_timeout",
   "syntax": [
    "keepalive_timeout timeout [header_timeout];"
   ],
   "contexts": [
    "http",
    "server",
    "location"
   ],
   "default": "75s",
   "doc": "How long an idle keep-alive connection stays open."
  },
  {
   "name": "sendfile",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#sendfile",
   "syntax": [
    "sendfile on | off;"
   ],
   "contexts": [
    "http",
    "server",
    "location",
    "if in location"
   ],
   "default": "off",
   "doc": "Whether files are sent with `sendfile()`."
  },
  {
   "name": "tcp_nopush",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#tcp_nopush",
   "syntax": [
    "tcp_nopush on | off;"
   ],
   "contexts": [
    "http",
    "server",
    "location"
   ],
   "default": "off",
   "doc": "Sends the response header and the start of a file in one packet; with `sendfile` only."
  },
  {
   "name": "tcp_nodelay",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#tcp_nodelay",
   "syntax": [
    "tcp_nodelay on | off;"
   ],
   "contexts": [
    "http",
    "server",
    "location"
   ],
   "default": "on",
   "doc": "Whether `TCP_NODELAY` is set on keep-alive connections."
  },
  {
   "name": "types",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#types",
   "syntax": [
    "types { ... }"
   ],
   "contexts": [
    "http",
    "server",
    "location"
   ],
   "doc": "Maps file name extensions to MIME types."
  },
  {
   "name": "default_type",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#default_type",
   "syntax": [
    "default_type mime-type;"
   ],
   "contexts": [
    "http",
    "server",
    "location"
   ],
   "default": "text/plain",
   "doc": "The MIME type of responses whose extension `types` does not map."
  },
  {
   "name": "error_page",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#error_page",
   "syntax": [
    "error_page code ... [=[response]] uri;"
   ],
   "contexts": [
    "http",
    "server",
    "location",
    "if in location"
   ],
   "doc": "The URI shown for the given error codes."
  },
  {
   "name": "internal",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#internal",
   "syntax": [
    "internal;"
   ],
   "contexts": [
    "location"
   ],
   "doc": "The location serves internal requests only; external requests get 404."
  },
  {
   "name": "server_tokens",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#server_tokens",
   "syntax": [
    "server_tokens on | off | build | string;"
   ],
   "contexts": [
    "http",
    "server",
    "location"
   ],
   "default": "on",
   "doc": "Whether the nginx version appears in error pages and the `Server` header."
  },
  {
   "name": "resolver",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#resolver",
   "syntax": [
    "resolver address ... [valid=time] [ipv4=on|off] [ipv6=on|off];"
   ],
   "contexts": [
    "http",
    "server",
    "location"
   ],
   "doc": "The name servers used to resolve the names of upstream servers."
  },
  {
   "name": "client_body_buffer_size",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#client_body_buffer_size",
   "syntax": [
    "client_body_buffer_size size;"
   ],
   "contexts": [
    "http",
    "server",
    "location"
   ],
   "default": "8k|16k",
   "doc": "The buffer for reading a request body; a larger body goes to a temporary file."
  },
  {
   "name": "large_client_header_buffers",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#large_client_header_buffers",
   "syntax": [
    "large_client_header_buffers number size;"
   ],
   "contexts": [
    "http",
    "server"
   ],
   "default": "4 8k",
   "doc": "The number and size of the buffers for large request headers."
  },
  {
   "name": "limit_except",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#limit_except",
   "syntax": [
    "limit_except method ... { ... }"
   ],
   "contexts": [
    "location"
   ],
   "doc": "Limits the allowed methods inside a location."
  },
  {
   "name": "autoindex",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#autoindex",
   "syntax": [
    "autoindex on | off;"
   ],
   "contexts": [
    "http",
    "server",
    "location"
   ],
   "default": "off",
   "doc": "Lists a folder's contents when the request ends with a slash. From ngx_http_autoindex_module."
  },
  {
   "name": "return",
   "family": "http",
   "module": "ngx_http_rewrite_module",
   "url": "http/ngx_http_rewrite_module.html#return",
   "syntax": [
    "return code [text];",
    "return code URL;",
    "return URL;"
   ],
   "contexts": [
    "server",
    "location",
    "if"
   ],
   "doc": "Stops processing and returns the code, optionally with a body or a redirect address."
  },
  {
   "name": "rewrite",
   "family": "http",
   "module": "ngx_http_rewrite_module",
   "url": "http/ngx_http_rewrite_module.html#rewrite",
   "syntax": [
    "rewrite regex replacement [flag];"
   ],
   "contexts": [
    "server",
    "location",
    "if"
   ],
   "doc": "Changes the URI when it matches the regular expression. Flags: `last`, `break`, `redirect`, `permanent`."
  },
  {
   "name": "if",
   "family": "http",
   "module": "ngx_http_rewrite_module",
   "url": "http/ngx_http_rewrite_module.html#if",
   "syntax": [
    "if (condition) { ... }"
   ],
   "contexts": [
    "server",
    "location"
   ],
   "doc": "Runs the block's directives when the condition holds."
  },
  {
   "name": "set",
   "family": "http",
   "module": "ngx_http_rewrite_module",
   "url": "http/ngx_http_rewrite_module.html#set",
   "syntax": [
    "set $variable value;"
   ],
   "contexts": [
    "server",
    "location",
    "if"
   ],
   "doc": "Sets a variable."
  },
  {
   "name": "break",
   "family": "http",
   "module": "ngx_http_rewrite_module",
   "url": "http/ngx_http_rewrite_module.html#break",
   "syntax": [
    "break;"
   ],
   "contexts": [
    "server",
    "location",
    "if"
   ],
   "doc": "Stops processing the current set of rewrite directives."
  },
  {
   "name": "proxy_pass",
   "family": "http",
   "module": "ngx_http_proxy_module",
   "url": "http/ngx_http_proxy_module.html#proxy_pass",
   "syntax": [
    "proxy_pass URL;"
   ],
   "contexts": [
    "location",
    "if in location",
    "limit_except"
   ],
   "doc": "Passes requests to a proxied server, given as an address or an upstream group.\n\nWith a URI in the address, the matched part of the location is replaced by it."
  },
  {
   "name": "proxy_set_header",
   "family": "http",
   "module": "ngx_http_proxy_module",
   "url": "http/ngx_http_proxy_module.html#proxy_set_header",
   "syntax": [
    "proxy_set_header field value;"
   ],
   "contexts": [
    "http",
    "server",
    "location"
   ],
   "default": "Host $proxy_host",
   "doc": "Sets a request header passed to the proxied server. An empty value drops the header."
  },
  {
   "name": "proxy_http_version",
   "family": "http",
   "module": "ngx_http_proxy_module",
   "url": "http/ngx_http_proxy_module.html#proxy_http_version",
   "syntax": [
    "proxy_http_version 1.0 | 1.1;"
   ],
   "contexts": [
    "http",
    "server",
    "location"
   ],
   "default": "1.0",
   "since": "1.1.4",
   "doc": "The HTTP version of proxied requests. 1.1 is needed for keep-alive and WebSocket."
  },
  {
   "name": "proxy_read_timeout",
   "family": "http",
   "module": "ngx_http_proxy_module",
   "url": "http/ngx_http_proxy_module.html#proxy_read_timeout",
   "syntax": [
    "proxy_read_timeout time;"
   ],
   "contexts": [
    "http",
    "server",
    "location"
   ],
   "default": "60s",
   "doc": "How long to wait between two reads of the proxied server's response."
  },
  {
   "name": "proxy_connect_timeout",
   "family": "http",
   "module": "ngx_http_proxy_module",
   "url": "http/ngx_http_proxy_module.html#proxy_connect_timeout",
   "syntax": [
    "proxy_connect_timeout time;"
   ],
   "contexts": [
    "http",
    "server",
    "location"
   ],
   "default": "60s",
   "doc": "How long to wait for a connection to the proxied server."
  },
  {
   "name": "proxy_send_timeout",
   "family": "http",
   "module": "ngx_http_proxy_module",
   "url": "http/ngx_http_proxy_module.html#proxy_send_timeout",
   "syntax": [
    "proxy_send_timeout time;"
   ],
   "contexts": [
    "http",
    "server",
    "location"
   ],
   "default": "60s",
   "doc": "How long to wait between two writes of a request to the proxied server."
  },
  {
   "name": "proxy_buffering",
   "family": "http",
   "module": "ngx_http_proxy_module",
   "url": "http/ngx_http_proxy_module.html#proxy_buffering",
   "syntax": [
    "proxy_buffering on | off;"
   ],
   "contexts": [
    "http",
    "server",
    "location"
   ],
   "default": "on",
   "doc": "Whether responses of the proxied server are buffered."
  },
  {
   "name": "proxy_redirect",
   "family": "http",
   "module": "ngx_http_proxy_module",
   "url": "http/ngx_http_proxy_module.html#proxy_redirect",
   "syntax": [
    "proxy_redirect default;",
    "proxy_redirect off;",
    "proxy_redirect redirect replacement;"
   ],
   "contexts": [
    "http",
    "server",
    "location"
   ],
   "default": "default",
   "doc": "Rewrites the `Location` and `Refresh` headers of proxied responses."
  },
  {
   "name": "proxy_cache",
   "family": "http",
   "module": "ngx_http_proxy_module",
   "url": "http/ngx_http_proxy_module.html#proxy_cache",
   "syntax": [
    "proxy_cache zone | off;"
   ],
   "contexts": [
    "http",
    "server",
    "location"
   ],
   "default": "off",
   "doc": "The shared memory zone used for caching."
  },
  {
   "name": "proxy_cache_path",
   "family": "http",
   "module": "ngx_http_proxy_module",
   "url": "http/ngx_http_proxy_module.html#proxy_cache_path",
   "syntax": [
    "proxy_cache_path path [levels=levels] keys_zone=name:size [inactive=time] [max_size=size] ...;"
   ],
   "contexts": [
    "http"
   ],
   "doc": "The path and settings of a cache."
  },
  {
   "name": "upstream",
   "family": "http",
   "module": "ngx_http_upstream_module",
   "url": "http/ngx_http_upstream_module.html#upstream",
   "syntax": [
    "upstream name { ... }"
   ],
   "contexts": [
    "http"
   ],
   "doc": "A group of servers that `proxy_pass` and similar directives can refer to."
  },
  {
   "name": "server",
   "family": "http",
   "module": "ngx_http_upstream_module",
   "url": "http/ngx_http_upstream_module.html#server",
   "syntax": [
    "server address [parameters];"
   ],
   "contexts": [
    "upstream"
   ],
   "doc": "A server of the group, with parameters such as `weight`, `max_fails`, `fail_timeout`, `backup` and `down`."
  },
  {
   "name": "keepalive",
   "family": "http",
   "module": "ngx_http_upstream_module",
   "url": "http/ngx_http_upstream_module.html#keepalive",
   "syntax": [
    "keepalive connections;"
   ],
   "contexts": [
    "upstream"
   ],
   "since": "1.1.4",
   "doc": "The most idle keep-alive connections to the group's servers that each worker keeps."
  },
  {
   "name": "least_conn",
   "family": "http",
   "module": "ngx_http_upstream_module",
   "url": "http/ngx_http_upstream_module.html#least_conn",
   "syntax": [
    "least_conn;"
   ],
   "contexts": [
    "upstream"
   ],
   "since": "1.3.1",
   "doc": "Passes each request to the server with the fewest active connections."
  },
  {
   "name": "ip_hash",
   "family": "http",
   "module": "ngx_http_upstream_module",
   "url": "http/ngx_http_upstream_module.html#ip_hash",
   "syntax": [
    "ip_hash;"
   ],
   "contexts": [
    "upstream"
   ],
   "doc": "Chooses the server by the client's address, so a client keeps its server."
  },
  {
   "name": "hash",
   "family": "http",
   "module": "ngx_http_upstream_module",
   "url": "http/ngx_http_upstream_module.html#hash",
   "syntax": [
    "hash key [consistent];"
   ],
   "contexts": [
    "upstream"
   ],
   "since": "1.7.2",
   "doc": "Chooses the server by a hashed key."
  },
  {
   "name": "access_log",
   "family": "http",
   "module": "ngx_http_log_module",
   "url": "http/ngx_http_log_module.html#access_log",
   "syntax": [
    "access_log path [format [buffer=size] [gzip[=level]] [flush=time] [if=condition]];",
    "access_log off;"
   ],
   "contexts": [
    "http",
    "server",
    "location",
    "if in location",
    "limit_except"
   ],
   "default": "logs/access.log combined",
   "doc": "Where requests are logged, and in which format."
  },
  {
   "name": "log_format",
   "family": "http",
   "module": "ngx_http_log_module",
   "url": "http/ngx_http_log_module.html#log_format",
   "syntax": [
    "log_format name [escape=default|json|none] string ...;"
   ],
   "contexts": [
    "http"
   ],
   "default": "combined \"...\"",
   "doc": "A named format for the access log."
  },
  {
   "name": "ssl_certificate",
   "family": "http",
   "module": "ngx_http_ssl_module",
   "url": "http/ngx_http_ssl_module.html#ssl_certificate",
   "syntax": [
    "ssl_certificate file;"
   ],
   "contexts": [
    "http",
    "server"
   ],
   "doc": "The server's certificate in PEM format, intermediate certificates after it."
  },
  {
   "name": "ssl_certificate_key",
   "family": "http",
   "module": "ngx_http_ssl_module",
   "url": "http/ngx_http_ssl_module.html#ssl_certificate_key",
   "syntax": [
    "ssl_certificate_key file;"
   ],
   "contexts": [
    "http",
    "server"
   ],
   "doc": "The secret key of the server's certificate, in PEM format."
  },
  {
   "name": "ssl_protocols",
   "family": "http",
   "module": "ngx_http_ssl_module",
   "url": "http/ngx_http_ssl_module.html#ssl_protocols",
   "syntax": [
    "ssl_protocols [SSLv2] [SSLv3] [TLSv1] [TLSv1.1] [TLSv1.2] [TLSv1.3];"
   ],
   "contexts": [
    "http",
    "server"
   ],
   "default": "TLSv1.2 TLSv1.3",
   "doc": "The protocols that are enabled."
  },
  {
   "name": "ssl_ciphers",
   "family": "http",
   "module": "ngx_http_ssl_module",
   "url": "http/ngx_http_ssl_module.html#ssl_ciphers",
   "syntax": [
    "ssl_ciphers ciphers;"
   ],
   "contexts": [
    "http",
    "server"
   ],
   "default": "HIGH:!aNULL:!MD5",
   "doc": "The enabled ciphers, in OpenSSL's format."
  },
  {
   "name": "ssl_session_cache",
   "family": "http",
   "module": "ngx_http_ssl_module",
   "url": "http/ngx_http_ssl_module.html#ssl_session_cache",
   "syntax": [
    "ssl_session_cache off | none | [builtin[:size]] [shared:name:size];"
   ],
   "contexts": [
    "http",
    "server"
   ],
   "default": "none",
   "doc": "The cache of TLS sessions."
  },
  {
   "name": "add_header",
   "family": "http",
   "module": "ngx_http_headers_module",
   "url": "http/ngx_http_headers_module.html#add_header",
   "syntax": [
    "add_header name value [always];"
   ],
   "contexts": [
    "http",
    "server",
    "location",
    "if in location"
   ],
   "doc": "Adds a header to responses with the codes 200, 201, 204, 206, 301, 302, 303, 304, 307 or 308, or to all with `always`.\n\nHeaders of an outer level are inherited only when the level has no `add_header` of its own."
  },
  {
   "name": "expires",
   "family": "http",
   "module": "ngx_http_headers_module",
   "url": "http/ngx_http_headers_module.html#expires",
   "syntax": [
    "expires [modified] time;",
    "expires epoch | max | off;"
   ],
   "contexts": [
    "http",
    "server",
    "location",
    "if in location"
   ],
   "default": "off",
   "doc": "Sets the `Expires` and `Cache-Control` headers."
  },
  {
   "name": "gzip",
   "family": "http",
   "module": "ngx_http_gzip_module",
   "url": "http/ngx_http_gzip_module.html#gzip",
   "syntax": [
    "gzip on | off;"
   ],
   "contexts": [
    "http",
    "server",
    "location",
    "if in location"
   ],
   "default": "off",
   "doc": "Whether responses are compressed with gzip."
  },
  {
   "name": "gzip_types",
   "family": "http",
   "module": "ngx_http_gzip_module",
   "url": "http/ngx_http_gzip_module.html#gzip_types",
   "syntax": [
    "gzip_types mime-type ...;"
   ],
   "contexts": [
    "http",
    "server",
    "location"
   ],
   "default": "text/html",
   "doc": "Compresses these MIME types besides `text/html`. `*` stands for every type."
  },
  {
   "name": "gzip_comp_level",
   "family": "http",
   "module": "ngx_http_gzip_module",
   "url": "http/ngx_http_gzip_module.html#gzip_comp_level",
   "syntax": [
    "gzip_comp_level level;"
   ],
   "contexts": [
    "http",
    "server",
    "location"
   ],
   "default": "1",
   "doc": "The compression level, 1 to 9."
  },
  {
   "name": "index",
   "family": "http",
   "module": "ngx_http_index_module",
   "url": "http/ngx_http_index_module.html#index",
   "syntax": [
    "index file ...;"
   ],
   "contexts": [
    "http",
    "server",
    "location"
   ],
   "default": "index.html",
   "doc": "The files served for a request that ends with a slash, tried in order."
  },
  {
   "name": "allow",
   "family": "http",
   "module": "ngx_http_access_module",
   "url": "http/ngx_http_access_module.html#allow",
   "syntax": [
    "allow address | CIDR | unix: | all;"
   ],
   "contexts": [
    "http",
    "server",
    "location",
    "limit_except"
   ],
   "doc": "Allows access from the addresses. Rules are checked in order until one matches."
  },
  {
   "name": "deny",
   "family": "http",
   "module": "ngx_http_access_module",
   "url": "http/ngx_http_access_module.html#deny",
   "syntax": [
    "deny address | CIDR | unix: | all;"
   ],
   "contexts": [
    "http",
    "server",
    "location",
    "limit_except"
   ],
   "doc": "Denies access from the addresses. Rules are checked in order until one matches."
  },
  {
   "name": "map",
   "family": "http",
   "module": "ngx_http_map_module",
   "url": "http/ngx_http_map_module.html#map",
   "syntax": [
    "map string $variable { ... }"
   ],
   "contexts": [
    "http"
   ],
   "doc": "Creates a variable whose value depends on another value, by a table of source values and results."
  },
  {
   "name": "fastcgi_pass",
   "family": "http",
   "module": "ngx_http_fastcgi_module",
   "url": "http/ngx_http_fastcgi_module.html#fastcgi_pass",
   "syntax": [
    "fastcgi_pass address;"
   ],
   "contexts": [
    "location",
    "if in location"
   ],
   "doc": "The address of a FastCGI server."
  },
  {
   "name": "fastcgi_param",
   "family": "http",
   "module": "ngx_http_fastcgi_module",
   "url": "http/ngx_http_fastcgi_module.html#fastcgi_param",
   "syntax": [
    "fastcgi_param parameter value [if_not_empty];"
   ],
   "contexts": [
    "http",
    "server",
    "location"
   ],
   "doc": "A parameter passed to the FastCGI server."
  },
  {
   "name": "server",
   "family": "stream",
   "module": "ngx_stream_core_module",
   "url": "stream/ngx_stream_core_module.html#server",
   "syntax": [
    "server { ... }"
   ],
   "contexts": [
    "stream"
   ],
   "doc": "A virtual server of the stream module."
  },
  {
   "name": "listen",
   "family": "stream",
   "module": "ngx_stream_core_module",
   "url": "stream/ngx_stream_core_module.html#listen",
   "syntax": [
    "listen address:port [ssl] [udp] [proxy_protocol] [backlog=number] [reuseport] ...;"
   ],
   "contexts": [
    "server"
   ],
   "doc": "The address and port on which the server accepts connections; `udp` for datagrams."
  },
  {
   "name": "resolver",
   "family": "stream",
   "module": "ngx_stream_core_module",
   "url": "stream/ngx_stream_core_module.html#resolver",
   "syntax": [
    "resolver address ... [valid=time] [ipv4=on|off] [ipv6=on|off];"
   ],
   "contexts": [
    "stream",
    "server"
   ],
   "since": "1.11.3",
   "doc": "The name servers used to resolve the names of upstream servers."
  },
  {
   "name": "proxy_pass",
   "family": "stream",
   "module": "ngx_stream_proxy_module",
   "url": "stream/ngx_stream_proxy_module.html#proxy_pass",
   "syntax": [
    "proxy_pass address;"
   ],
   "contexts": [
    "server"
   ],
   "doc": "The address of a proxied server, or an upstream group."
  },
  {
   "name": "proxy_timeout",
   "family": "stream",
   "module": "ngx_stream_proxy_module",
   "url": "stream/ngx_stream_proxy_module.html#proxy_timeout",
   "syntax": [
    "proxy_timeout timeout;"
   ],
   "contexts": [
    "stream",
    "server"
   ],
   "default": "10m",
   "doc": "How long a connection may stay idle between two reads or writes."
  },
  {
   "name": "proxy_connect_timeout",
   "family": "stream",
   "module": "ngx_stream_proxy_module",
   "url": "stream/ngx_stream_proxy_module.html#proxy_connect_timeout",
   "syntax": [
    "proxy_connect_timeout time;"
   ],
   "contexts": [
    "stream",
    "server"
   ],
   "default": "60s",
   "doc": "How long to wait for a connection to the proxied server."
  },
  {
   "name": "upstream",
   "family": "stream",
   "module": "ngx_stream_upstream_module",
   "url": "stream/ngx_stream_upstream_module.html#upstream",
   "syntax": [
    "upstream name { ... }"
   ],
   "contexts": [
    "stream"
   ],
   "doc": "A group of servers that `proxy_pass` can refer to."
  },
  {
   "name": "server",
   "family": "stream",
   "module": "ngx_stream_upstream_module",
   "url": "stream/ngx_stream_upstream_module.html#server",
   "syntax": [
    "server address [parameters];"
   ],
   "contexts": [
    "upstream"
   ],
   "doc": "A server of the group."
  },
  {
   "name": "ssl_certificate",
   "family": "stream",
   "module": "ngx_stream_ssl_module",
   "url": "stream/ngx_stream_ssl_module.html#ssl_certificate",
   "syntax": [
    "ssl_certificate file;"
   ],
   "contexts": [
    "stream",
    "server"
   ],
   "doc": "The server's certificate in PEM format."
  },
  {
   "name": "ssl_certificate_key",
   "family": "stream",
   "module": "ngx_stream_ssl_module",
   "url": "stream/ngx_stream_ssl_module.html#ssl_certificate_key",
   "syntax": [
    "ssl_certificate_key file;"
   ],
   "contexts": [
    "stream",
    "server"
   ],
   "doc": "The secret key of the server's certificate."
  },
  {
   "name": "map",
   "family": "stream",
   "module": "ngx_stream_map_module",
   "url": "stream/ngx_stream_map_module.html#map",
   "syntax": [
    "map string $variable { ... }"
   ],
   "contexts": [
    "stream"
   ],
   "since": "1.11.2",
   "doc": "Creates a variable whose value depends on another value."
  },
  {
   "name": "server",
   "family": "mail",
   "module": "ngx_mail_core_module",
   "url": "mail/ngx_mail_core_module.html#server",
   "syntax": [
    "server { ... }"
   ],
   "contexts": [
    "mail"
   ],
   "doc": "A virtual server of the mail proxy."
  },
  {
   "name": "listen",
   "family": "mail",
   "module": "ngx_mail_core_module",
   "url": "mail/ngx_mail_core_module.html#listen",
   "syntax": [
    "listen address:port [ssl] [proxy_protocol] ...;"
   ],
   "contexts": [
    "server"
   ],
   "doc": "The address and port on which the server accepts connections."
  },
  {
   "name": "protocol",
   "family": "mail",
   "module": "ngx_mail_core_module",
   "url": "mail/ngx_mail_core_module.html#protocol",
   "syntax": [
    "protocol imap | pop3 | smtp;"
   ],
   "contexts": [
    "server"
   ],
   "doc": "The server's protocol."
  },
  {
   "name": "server_name",
   "family": "mail",
   "module": "ngx_mail_core_module",
   "url": "mail/ngx_mail_core_module.html#server_name",
   "syntax": [
    "server_name name;"
   ],
   "contexts": [
    "mail",
    "server"
   ],
   "default": "hostname",
   "doc": "The server's name, used in greetings."
  }
 ],
 "variables": [
  {
   "name": "$arg_",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#var_arg_",
   "prefix": true,
   "doc": "The value of the request argument that follows the prefix, such as `$arg_page` for `page`."
  },
  {
   "name": "$cookie_",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#var_cookie_",
   "prefix": true,
   "doc": "The value of the cookie that follows the prefix."
  },
  {
   "name": "$http_",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#var_http_",
   "prefix": true,
   "doc": "The value of the request header that follows the prefix, in lower case with dashes as underscores, such as `$http_user_agent`."
  },
  {
   "name": "$sent_http_",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#var_sent_http_",
   "prefix": true,
   "doc": "The value of the response header that follows the prefix."
  },
  {
   "name": "$sent_trailer_",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#var_sent_trailer_",
   "prefix": true,
   "doc": "The value of the response trailer that follows the prefix."
  },
  {
   "name": "$args",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#var_args",
   "doc": "The arguments of the request line."
  },
  {
   "name": "$binary_remote_addr",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#var_binary_remote_addr",
   "doc": "The client's address in binary form: 4 bytes for IPv4, 16 for IPv6."
  },
  {
   "name": "$body_bytes_sent",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#var_body_bytes_sent",
   "doc": "The number of body bytes sent to the client, without the response header."
  },
  {
   "name": "$content_length",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#var_content_length",
   "doc": "The `Content-Length` request header."
  },
  {
   "name": "$content_type",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#var_content_type",
   "doc": "The `Content-Type` request header."
  },
  {
   "name": "$document_root",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#var_document_root",
   "doc": "The value of `root` or `alias` for the current request."
  },
  {
   "name": "$document_uri",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#var_document_uri",
   "doc": "Same as `$uri`."
  },
  {
   "name": "$host",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#var_host",
   "doc": "The host name from the request line, else the `Host` header, else the server's name."
  },
  {
   "name": "$hostname",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#var_hostname",
   "doc": "The host name of the machine."
  },
  {
   "name": "$https",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#var_https",
   "doc": "\"on\" for an SSL connection, else empty."
  },
  {
   "name": "$is_args",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#var_is_args",
   "doc": "\"?\" when the request line has arguments, else empty."
  },
  {
   "name": "$query_string",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#var_query_string",
   "doc": "Same as `$args`."
  },
  {
   "name": "$realpath_root",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#var_realpath_root",
   "doc": "The absolute path of `root` or `alias`, with symbolic links resolved."
  },
  {
   "name": "$remote_addr",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#var_remote_addr",
   "doc": "The client's address."
  },
  {
   "name": "$remote_port",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#var_remote_port",
   "doc": "The client's port."
  },
  {
   "name": "$remote_user",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#var_remote_user",
   "doc": "The user name given with basic authentication."
  },
  {
   "name": "$request",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#var_request",
   "doc": "The full original request line."
  },
  {
   "name": "$request_body",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#var_request_body",
   "doc": "The request body, when it was read into a buffer."
  },
  {
   "name": "$request_id",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#var_request_id",
   "doc": "A unique id of the request: 16 random bytes in hexadecimal."
  },
  {
   "name": "$request_method",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#var_request_method",
   "doc": "The request method, such as `GET` or `POST`."
  },
  {
   "name": "$request_time",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#var_request_time",
   "doc": "The time spent on the request, in seconds with milliseconds."
  },
  {
   "name": "$request_uri",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#var_request_uri",
   "doc": "The full original request URI, with arguments."
  },
  {
   "name": "$scheme",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#var_scheme",
   "doc": "The request scheme, `http` or `https`."
  },
  {
   "name": "$server_addr",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#var_server_addr",
   "doc": "The address of the server that accepted the request."
  },
  {
   "name": "$server_name",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#var_server_name",
   "doc": "The name of the server that accepted the request."
  },
  {
   "name": "$server_port",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#var_server_port",
   "doc": "The port of the server that accepted the request."
  },
  {
   "name": "$server_protocol",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#var_server_protocol",
   "doc": "The request protocol, such as `HTTP/1.1`."
  },
  {
   "name": "$status",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#var_status",
   "doc": "The response status."
  },
  {
   "name": "$time_iso8601",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#var_time_iso8601",
   "doc": "The local time in ISO 8601 format."
  },
  {
   "name": "$time_local",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#var_time_local",
   "doc": "The local time in the Common Log Format."
  },
  {
   "name": "$uri",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#var_uri",
   "doc": "The current, normalised URI of the request; it may change during processing."
  },
  {
   "name": "$proxy_host",
   "family": "http",
   "module": "ngx_http_proxy_module",
   "url": "http/ngx_http_proxy_module.html#var_proxy_host",
   "doc": "The name and port of the proxied server, as given in `proxy_pass`."
  },
  {
   "name": "$proxy_add_x_forwarded_for",
   "family": "http",
   "module": "ngx_http_proxy_module",
   "url": "http/ngx_http_proxy_module.html#var_proxy_add_x_forwarded_for",
   "doc": "The `X-Forwarded-For` request header with `$remote_addr` appended."
  },
  {
   "name": "$upstream_addr",
   "family": "http",
   "module": "ngx_http_upstream_module",
   "url": "http/ngx_http_upstream_module.html#var_upstream_addr",
   "doc": "The address of the upstream server that handled the request."
  },
  {
   "name": "$upstream_status",
   "family": "http",
   "module": "ngx_http_upstream_module",
   "url": "http/ngx_http_upstream_module.html#var_upstream_status",
   "doc": "The status of the upstream server's response."
  },
  {
   "name": "$upstream_response_time",
   "family": "http",
   "module": "ngx_http_upstream_module",
   "url": "http/ngx_http_upstream_module.html#var_upstream_response_time",
   "doc": "The time spent receiving the upstream response, in seconds."
  },
  {
   "name": "$upstream_http_",
   "family": "http",
   "module": "ngx_http_upstream_module",
   "url": "http/ngx_http_upstream_module.html#var_upstream_http_",
   "prefix": true,
   "doc": "The value of the upstream response header that follows the prefix."
  },
  {
   "name": "$upstream_cookie_",
   "family": "http",
   "module": "ngx_http_upstream_module",
   "url": "http/ngx_http_upstream_module.html#var_upstream_cookie_",
   "prefix": true,
   "doc": "The value of the cookie that the upstream server set, named after the prefix."
  },
  {
   "name": "$ssl_protocol",
   "family": "http",
   "module": "ngx_http_ssl_module",
   "url": "http/ngx_http_ssl_module.html#var_ssl_protocol",
   "doc": "The protocol of the SSL connection."
  },
  {
   "name": "$ssl_server_name",
   "family": "http",
   "module": "ngx_http_ssl_module",
   "url": "http/ngx_http_ssl_module.html#var_ssl_server_name",
   "doc": "The server name requested through SNI."
  },
  {
   "name": "$connection",
   "family": "http",
   "module": "ngx_http_core_module",
   "url": "http/ngx_http_core_module.html#var_connection",
   "doc": "The connection's serial number."
  },
  {
   "name": "$remote_addr",
   "family": "stream",
   "module": "ngx_stream_core_module",
   "url": "stream/ngx_stream_core_module.html#var_remote_addr",
   "doc": "The client's address."
  },
  {
   "name": "$remote_port",
   "family": "stream",
   "module": "ngx_stream_core_module",
   "url": "stream/ngx_stream_core_module.html#var_remote_port",
   "doc": "The client's port."
  },
  {
   "name": "$binary_remote_addr",
   "family": "stream",
   "module": "ngx_stream_core_module",
   "url": "stream/ngx_stream_core_module.html#var_binary_remote_addr",
   "doc": "The client's address in binary form."
  },
  {
   "name": "$bytes_received",
   "family": "stream",
   "module": "ngx_stream_core_module",
   "url": "stream/ngx_stream_core_module.html#var_bytes_received",
   "doc": "The number of bytes received from the client."
  },
  {
   "name": "$bytes_sent",
   "family": "stream",
   "module": "ngx_stream_core_module",
   "url": "stream/ngx_stream_core_module.html#var_bytes_sent",
   "doc": "The number of bytes sent to the client."
  },
  {
   "name": "$connection",
   "family": "stream",
   "module": "ngx_stream_core_module",
   "url": "stream/ngx_stream_core_module.html#var_connection",
   "doc": "The connection's serial number."
  },
  {
   "name": "$protocol",
   "family": "stream",
   "module": "ngx_stream_core_module",
   "url": "stream/ngx_stream_core_module.html#var_protocol",
   "doc": "The protocol used with the client: `TCP` or `UDP`."
  },
  {
   "name": "$server_addr",
   "family": "stream",
   "module": "ngx_stream_core_module",
   "url": "stream/ngx_stream_core_module.html#var_server_addr",
   "doc": "The address of the server that accepted the connection."
  },
  {
   "name": "$server_port",
   "family": "stream",
   "module": "ngx_stream_core_module",
   "url": "stream/ngx_stream_core_module.html#var_server_port",
   "doc": "The port of the server that accepted the connection."
  },
  {
   "name": "$session_time",
   "family": "stream",
   "module": "ngx_stream_core_module",
   "url": "stream/ngx_stream_core_module.html#var_session_time",
   "doc": "The session's duration in seconds with milliseconds."
  },
  {
   "name": "$status",
   "family": "stream",
   "module": "ngx_stream_core_module",
   "url": "stream/ngx_stream_core_module.html#var_status",
   "doc": "The session's status: 200, 400, 403, 500, 502 or 503."
  }
 ]
})json";
    // Returns a view of static storage: nothing is copied or allocated, and the view stays valid
    // until the program ends.
    return resource;
}

} // namespace tamb

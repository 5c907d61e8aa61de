#pragma once
// The HTTP side of the form layer, on cpp-httplib.
#include "Session.h"

namespace httplib {
class Server;
struct Request;
}  // namespace httplib

namespace qv::ui {

class Application;

// What a request says of its browser: the peer, the forwarded-for address (believed from a
// proxy on this machine or the trusted proxy of the settings only) and whether it came over HTTPS.
ClientInfo ClientOf(const Application& app, const httplib::Request& req);

// Mounts onto `server`:
//   GET  /                       the page of the session (a new session when the cookie names none;
//                                503 and a "busy" page when there is no room for one)
//   GET  /ui/form/<FormClass>    the page template of a registered form
//   POST /ui/event               one event: JSON {form, control, event, params, values, page, seq}
//                                answered {updates, commands}; an unknown or expired session
//                                answers 401 {"invalidSession": true}, with "reason" (a key of
//                                ServerMessages::endReasons) when the session was ended for one
//                                (a restart: the event's "instance" names another run)
//   GET  /ui/file/<name>         a file of the session's temporary folder, to that session only
//   GET  /ui/invalid-session[?reason=<key>], /ui/terminated   the session-end pages
// and the web root's static files. Request bodies above the application's limits (events, every
// other route) and bodies of no stated length are refused before they are read (413, 411).
// A session's new id (after a sign-in) goes out as its cookie with the response, and so do the
// cookies a handler set (Session::SetCookie); a cookie is Secure when the request came over
// HTTPS, directly or as a proxy says. Every answer carries `X-Frame-Options: SAMEORIGIN`.
// Sessions past their time end on time, requests or not (Application::ExpireOnTime).
// `app` must outlive the server; serve it with HttpServer to bound slow and idle clients.
void MountUi(httplib::Server& server, Application& app);

}  // namespace qv::ui

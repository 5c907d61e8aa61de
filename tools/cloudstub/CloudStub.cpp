#include "cloudstub/CloudStub.h"

#include <stdexcept>
#include <thread>

#include "cloud/Http.h"

namespace qv::cloudstub {

namespace {

std::filesystem::path under(const std::filesystem::path& dir, const char* name) {
  return dir.empty() ? std::filesystem::path() : dir / name;
}

// A seed entry's member, or `fallback` when the entry does not name it.
std::string memberOr(const Json& entry, const char* key, const std::string& fallback) {
  return entry.contains(key) ? cloud::stringField(entry, key) : fallback;
}

}  // namespace

struct CloudStub::Impl {
  explicit Impl(StubOptions o)
      : options(std::move(o)),
        accounts(AccountRules{options.apiKey, options.projectId, options.emailProtection, options.maxFailedLogins,
                              options.tokenLifetime},
                 under(options.dataDir, "accounts.json")),
        objects([this](const httplib::Request& req) { return accounts.check(req); }, options.dataDir),
        documents([this](const httplib::Request& req) { return accounts.check(req); },
                  under(options.dataDir, "documents.json"), options.maxPageSize) {
    // One request per connection: an idle kept-alive connection would hold stop() for seconds.
    server.set_keep_alive_max_count(1);
    accounts.routes(server);
    objects.routes(server);
    documents.routes(server);
  }

  std::string documentsRoot() const { return "projects/" + options.projectId + "/databases/(default)/documents"; }
  std::string documentName(const std::string& path) const { return documentsRoot() + "/" + path; }

  void seedObject(const Json& entry, const std::filesystem::path& baseDir) {
    const std::string name = cloud::stringField(entry, "name");
    const std::string bucket = memberOr(entry, "bucket", options.bucket);
    if (name.empty() || objects.contains(bucket, name)) return;
    std::string data;
    if (entry.contains("json")) {
      data = entry["json"].dump();
    } else if (entry.contains("file")) {
      const auto file = baseDir / cloud::stringField(entry, "file");
      auto content = ReadFile(file);
      if (!content) throw std::runtime_error("seed: cannot read " + file.string());
      data = std::move(*content);
    } else {
      data = cloud::stringField(entry, "content");
    }
    objects.put(bucket, name, std::move(data), memberOr(entry, "contentType", "application/json"));
  }

  StubOptions options;
  httplib::Server server;
  Accounts accounts;
  Objects objects;
  Documents documents;
  std::thread thread;
  int port = 0;
};

CloudStub::CloudStub(StubOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

CloudStub::~CloudStub() { stop(); }

void CloudStub::start() {
  auto& server = impl_->server;
  const auto& o = impl_->options;
  // One stand-in per port: the library's default (SO_REUSEPORT) lets a second process bind the
  // same port and take half of the first one's connections.
  server.set_socket_options([](socket_t s) { int yes = 1; ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes); });
  impl_->port = o.port == 0 ? server.bind_to_any_port(o.host) : (server.bind_to_port(o.host, o.port) ? o.port : -1);
  if (impl_->port <= 0) throw std::runtime_error("cannot listen on " + o.host + ":" + std::to_string(o.port));
  impl_->thread = std::thread([&server] { server.listen_after_bind(); });
  // The socket already queues connections; waiting here makes a stop() right after start() safe.
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void CloudStub::stop() {
  if (!impl_->thread.joinable()) return;
  impl_->server.stop();
  impl_->thread.join();
}

int CloudStub::port() const { return impl_->port; }

std::string CloudStub::address() const { return impl_->options.host + ":" + std::to_string(impl_->port); }

cloud::CloudConfig CloudStub::config() const {
  cloud::CloudConfig config = cloud::CloudConfig::demo();
  config.apiKey = impl_->options.apiKey.empty() ? config.apiKey : impl_->options.apiKey;
  config.bucket = impl_->options.bucket;
  config.projectId = impl_->options.projectId;
  config.useEmulator(address());
  return config;
}

cloud::CloudConfig CloudStub::configWithServiceAccount(const std::string& email, const std::string& password) {
  cloud::CloudConfig c = config();
  StubAccount account;
  account.email = c.email = email;
  account.password = c.password = password;
  c.serviceAccountUid = addAccount(account);
  return c;
}

std::string CloudStub::addAccount(StubAccount account) {
  if (!impl_->accounts.add(account)) throw std::runtime_error("account already exists: " + account.email);
  return account.localId;
}

void CloudStub::setSignInDelay(const std::string& email, std::chrono::milliseconds delay) {
  if (!impl_->accounts.setSignInDelay(email, static_cast<int>(delay.count())))
    throw std::runtime_error("no account: " + email);
}

void CloudStub::putObject(const std::string& name, std::string data, const std::string& contentType) {
  impl_->objects.put(impl_->options.bucket, name, std::move(data), contentType);
}

bool CloudStub::hasObject(const std::string& name) const { return impl_->objects.contains(impl_->options.bucket, name); }

std::optional<std::string> CloudStub::object(const std::string& name) const {
  return impl_->objects.data(impl_->options.bucket, name);
}

void CloudStub::setDownloadFault(const std::string& name, DownloadFault fault, std::size_t keepBytes) {
  impl_->objects.setFault(impl_->options.bucket, name, fault, keepBytes);
}

void CloudStub::putDocument(const std::string& path, const nlohmann::ordered_json& fields) {
  impl_->documents.put(impl_->documentName(path), fields);
}

bool CloudStub::hasDocument(const std::string& path) const {
  return impl_->documents.contains(impl_->documentName(path));
}

void CloudStub::addDocumentFault(DocumentFault fault) { impl_->documents.addFault(impl_->documentsRoot(), std::move(fault)); }

void CloudStub::seed(const Json& seed, const std::filesystem::path& baseDir) {
  for (const auto& entry : seed.value("accounts", Json::array())) {
    StubAccount account = accountFromJson(entry);
    impl_->accounts.add(account);  // an account already there stays as it is
  }
  for (const auto& entry : seed.value("objects", Json::array())) impl_->seedObject(entry, baseDir);
  for (const auto& entry : seed.value("documents", Json::array())) {
    const std::string path = cloud::stringField(entry, "path");
    if (path.empty() || hasDocument(path)) continue;
    putDocument(path, entry.value("fields", Json::object()));
  }
}

}  // namespace qv::cloudstub

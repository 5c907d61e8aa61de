/*
 * Implements CloudStub with an Impl that owns the options, one httplib server, the thread that
 * serves it, and the accounts, objects and documents services, which register their routes on that
 * server. Storage and document requests are checked through the accounts service, so all three
 * share the same sign-ins. The public methods forward to these services and fill in the configured
 * bucket or the documents root. start() stores the bound port back into the options, so a later
 * start and config() both use it. seed() adds accounts, then objects, then documents, and leaves
 * alone what already exists.
 */
#include "cloudstub/CloudStub.h"

#include <stdexcept>

#include "cloud/Http.h"
#include "stubserver/ServerThread.h"

namespace qv::cloudstub {

namespace {

std::filesystem::path under(const std::filesystem::path& dir, const char* name) {
  // An empty data directory gives an empty path, so that service keeps its data in memory only.
  return dir.empty() ? std::filesystem::path() : dir / name;
}

// A seed entry's member, or `fallback` when the entry does not name it.
std::string memberOr(const Json& entry, const char* key, const std::string& fallback) {
  return entry.contains(key) ? cloud::stringField(entry, key) : fallback;
}

}  // namespace

struct CloudStub::Impl {
  // The members are built in declaration order: options, server, serving, accounts, then objects
  // and documents, whose checks call into accounts. The routes go onto the server here, before
  // start() can serve.
  explicit Impl(StubOptions o)
      : options(std::move(o)),
        accounts(AccountRules{options.apiKey, options.projectId, options.emailProtection, options.maxFailedLogins,
                              options.tokenLifetime},
                 under(options.dataDir, "accounts.json")),
        objects([this](const httplib::Request& req) { return accounts.check(req); }, options.dataDir,
                options.maxPageSize),
        documents([this](const httplib::Request& req) { return accounts.check(req); },
                  under(options.dataDir, "documents.json"), options.maxPageSize) {
    accounts.routes(server);
    objects.routes(server);
    documents.routes(server);
  }

  // For example, project "p" gives "projects/p/databases/(default)/documents", and
  // documentName("a/b") gives ".../documents/a/b".
  std::string documentsRoot() const { return "projects/" + options.projectId + "/databases/(default)/documents"; }
  std::string documentName(const std::string& path) const { return documentsRoot() + "/" + path; }

  // Objects with no name, or already in the bucket, are skipped, so seeding again never
  // overwrites. The content is taken from "json" first (dumped compact), then "file", then
  // "content". A seed file that cannot be read throws, and the entries already added stay in
  // place.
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
  stubserver::ServerThread serving{server};
  Accounts accounts;
  Objects objects;
  Documents documents;
};

CloudStub::CloudStub(StubOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

CloudStub::~CloudStub() { stop(); }

void CloudStub::start() {
  impl_->serving.start(impl_->options.host, impl_->options.port);
  // Keeping the bound port makes a restart bind the same one, even when 0 first asked for any free
  // port.
  impl_->options.port = impl_->serving.port();
}

void CloudStub::stop() { impl_->serving.stop(); }

int CloudStub::port() const { return impl_->serving.port(); }

std::string CloudStub::address() const { return impl_->options.host + ":" + std::to_string(port()); }

cloud::CloudConfig CloudStub::config() const {
  cloud::CloudConfig config = cloud::CloudConfig::demo();
  config.apiKey = impl_->options.apiKey.empty() ? config.apiKey : impl_->options.apiKey;
  config.bucket = impl_->options.bucket;
  config.projectId = impl_->options.projectId;
  config.useEmulator(address());
  return config;
}

// The same e-mail and password go into both the new account and the configuration. addAccount
// throws when the e-mail is already taken.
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
  // The delay is narrowed to whole milliseconds as an int.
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

void CloudStub::setUploadFault(const std::string& name, UploadFault fault, int times) {
  impl_->objects.setUploadFault(impl_->options.bucket, name, fault, times);
}

void CloudStub::setStoragePageSize(int entries) { impl_->objects.setMaxPageSize(entries); }

void CloudStub::setRemoveHook(std::function<void(const std::string& name)> hook) {
  impl_->objects.setRemoveHook(std::move(hook));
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
    // Unlike addAccount, the result is ignored here, so a duplicate does not throw.
    impl_->accounts.add(account);  // an account already there stays as it is
  }
  for (const auto& entry : seed.value("objects", Json::array())) impl_->seedObject(entry, baseDir);
  for (const auto& entry : seed.value("documents", Json::array())) {
    const std::string path = cloud::stringField(entry, "path");
    // Entries without a path, or whose document already exists, are skipped. A missing "fields"
    // entry gives an empty document.
    if (path.empty() || hasDocument(path)) continue;
    putDocument(path, entry.value("fields", Json::object()));
  }
}

}  // namespace qv::cloudstub

#include "StaticFiles.h"

#include <httplib.h>
#include <sys/stat.h>

#include "ReplyEncoding.h"
#include "platform/os/Files.h"
#include "platform/text/Hmac.h"

namespace qv::ui {

namespace fs = std::filesystem;

namespace {

// What tells one version of a file from the next without reading it.
struct Stamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modifiedNs = 0;
  bool operator==(const Stamp&) const = default;
};

std::optional<Stamp> StampOf(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Stamp{st.st_dev, st.st_ino, st.st_size,
               static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// The content's SHA-256, its first 16 bytes in hexadecimal: the versions' strong validator.
std::string ContentHash(std::string_view content) { return qv::text::LowerHex(qv::text::Sha256(content).substr(0, 16)); }

// The entity tags of an If-None-Match value (weak ones compared as strong, as the header asks).
bool NamesTag(std::string_view ifNoneMatch, std::string_view tag) {
  std::size_t at = 0;
  while ((at = ifNoneMatch.find_first_not_of(" \t,", at)) != std::string_view::npos) {
    if (ifNoneMatch[at] == '*') return true;
    if (ifNoneMatch.compare(at, 2, "W/") == 0) at += 2;
    const std::size_t end = ifNoneMatch[at] == '"' ? ifNoneMatch.find('"', at + 1) : std::string_view::npos;
    if (end == std::string_view::npos) return false;
    if (ifNoneMatch.substr(at, end + 1 - at) == tag) return true;
    at = end + 1;
  }
  return false;
}

constexpr int kBestBrotli = 11;
constexpr int kBestGzip = 9;

}  // namespace

std::string ContentTypeOf(const fs::path& file) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"}, {".css", "text/css"},
      {".js", "text/javascript"},            {".mjs", "text/javascript"},
      {".json", "application/json; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"}, {".csv", "text/csv; charset=utf-8"},
      {".xml", "application/xml"},           {".svg", "image/svg+xml"},
      {".png", "image/png"},                 {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},               {".gif", "image/gif"},
      {".webp", "image/webp"},               {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},              {".woff", "font/woff"},
      {".ttf", "font/ttf"},                  {".otf", "font/otf"},
      {".eot", "application/vnd.ms-fontobject"},
      {".webm", "video/webm"},               {".mp4", "video/mp4"},
      {".pdf", "application/pdf"},           {".zip", "application/zip"}};
  auto it = types.find(file.extension().string());
  return it == types.end() ? "application/octet-stream" : it->second;
}

// One version of a file: its bytes as they are and compressed (a form that would not be smaller
// is not kept), and the tag they share.
struct StaticFiles::Version {
  Stamp stamp;
  std::string hash;
  std::shared_ptr<const std::string> identity, gzip, brotli;
};

// A file's current version; its mutex is held while a version is made, so requests that arrive
// meanwhile wait for that one instead of compressing the file again.
struct StaticFiles::Slot {
  std::mutex mutex;
  std::shared_ptr<const Version> version;
};

std::optional<fs::path> StaticFiles::Resolve(std::string_view requestPath) const {
  if (requestPath.empty() || requestPath.front() != '/') return std::nullopt;
  std::string relative(requestPath.substr(1));
  if (relative.empty() || relative.back() == '/') relative += "index.html";
  if (relative.find('\0') != std::string::npos || relative.find('\\') != std::string::npos) return std::nullopt;
  for (const auto& part : fs::path(relative))
    if (part == ".." || part == ".") return std::nullopt;
  // Whether it is a regular file is judged once, when it is served (Serve is false otherwise).
  return root_ / relative;
}

std::shared_ptr<const StaticFiles::Version> StaticFiles::Current(const fs::path& file) {
  const auto stamp = StampOf(file);
  std::shared_ptr<Slot> slot;
  {
    std::lock_guard lock(mutex_);
    if (!stamp) {
      slots_.erase(file);
      return nullptr;
    }
    auto& held = slots_[file];
    if (!held) held = std::make_shared<Slot>();
    slot = held;
  }
  std::lock_guard building(slot->mutex);
  if (slot->version && slot->version->stamp == *stamp) return slot->version;
  // Stamped before reading: a change while reading leaves a stamp that the next request finds stale.
  auto content = qv::os::ReadFile(file);
  if (!content) return nullptr;
  auto version = std::make_shared<Version>();
  version->stamp = *stamp;
  version->hash = ContentHash(*content);
  if (CompressibleType(ContentTypeOf(file))) {
    const auto kept = [&](ContentCoding coding, int level) -> std::shared_ptr<const std::string> {
      auto compressed = CompressedIfSmaller(*content, coding, level);
      return compressed ? std::make_shared<const std::string>(std::move(*compressed)) : nullptr;
    };
    version->brotli = kept(ContentCoding::Brotli, kBestBrotli);
    version->gzip = kept(ContentCoding::Gzip, kBestGzip);
  }
  version->identity = std::make_shared<const std::string>(std::move(*content));
  slot->version = version;
  return version;
}

void StaticFiles::Prepare(const std::vector<std::string>& files, const std::atomic<bool>& stop) {
  for (const auto& name : files) {
    if (stop) return;
    if (const auto file = Resolve("/" + name)) Current(*file);
  }
}

bool StaticFiles::Serve(const fs::path& file, const std::string& contentType, const httplib::Request& req,
                        httplib::Response& res) {
  const auto version = Current(file);
  if (!version) return false;
  // Ranges are of the uncompressed bytes.
  ContentCoding coding =
      req.has_header("Range") ? ContentCoding::Identity : PreferredCoding(req.get_header_value("Accept-Encoding"));
  if (coding == ContentCoding::Brotli && !version->brotli) coding = ContentCoding::Gzip;
  if (coding == ContentCoding::Gzip && !version->gzip) coding = ContentCoding::Identity;
  const auto& bytes = coding == ContentCoding::Brotli ? version->brotli
                      : coding == ContentCoding::Gzip ? version->gzip
                                                      : version->identity;
  // Each variant its own tag, so a range or a cache never mixes the bytes of two.
  const std::string tag = "\"" + version->hash + (coding == ContentCoding::Identity ? "" : std::string("-") + CodingName(coding)) + "\"";
  res.set_header("ETag", tag);
  res.set_header("Cache-Control", "no-cache");
  if (version->gzip || version->brotli) res.set_header("Vary", "Accept-Encoding");
  if (NamesTag(req.get_header_value("If-None-Match"), tag)) {
    res.status = 304;
    return true;
  }
  SetEncodedBody(res, bytes, contentType, coding);
  return true;
}

}  // namespace qv::ui

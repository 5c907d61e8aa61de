#pragma once
// The web folder's files, each compressed once per version of the file (brotli and gzip at their
// best levels, on first use) and kept in memory with its validator. A request is answered with
// the variant its Accept-Encoding takes best, `ETag` (one per variant) and
// `Cache-Control: no-cache`, so that a browser keeps the file and asks each time only whether it
// changed (If-None-Match: 304, no body). A file changed on disk is a new version: read,
// compressed and served anew at its next request; a file gone is dropped. So memory holds at
// most the folder's files and their compressed forms.
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace qv::ui {

// The type of a file by its extension; "application/octet-stream" for one not known.
std::string ContentTypeOf(const std::filesystem::path& file);

class StaticFiles {
 public:
  explicit StaticFiles(std::filesystem::path root) : root_(std::move(root)) {}

  // The file of the folder a request path names ("/css/app.css"; a folder's "index.html"), or
  // nothing when the path leaves the folder. Whether it is a regular file is told by Serve.
  std::optional<std::filesystem::path> Resolve(std::string_view requestPath) const;

  // Answers a GET or HEAD for `file` (one of the folder's, or any file kept the same way) as
  // `contentType`: 200 with the chosen variant (ranges, when asked, of the uncompressed bytes),
  // or 304 when If-None-Match names it. False, with nothing set, when the file cannot be read.
  bool Serve(const std::filesystem::path& file, const std::string& contentType, const httplib::Request& req,
             httplib::Response& res);

  // Makes the current version of each of `files` (paths of the folder, as the page names them)
  // ahead of its first request, until `stop` is set.
  void Prepare(const std::vector<std::string>& files, const std::atomic<bool>& stop);

 private:
  struct Version;
  struct Slot;
  std::shared_ptr<const Version> Current(const std::filesystem::path& file);

  const std::filesystem::path root_;
  std::mutex mutex_;  // guards slots_
  std::map<std::filesystem::path, std::shared_ptr<Slot>> slots_;
};

}  // namespace qv::ui

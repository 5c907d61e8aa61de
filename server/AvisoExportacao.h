#pragma once
// The last export that stopped on its own (its page went away, so nobody read its lines there).
// Its lines go to the server log at once, and to the notifications of every session that opens
// the desktop or a synchronisation afterwards, once per session, until a full load sends every
// file again.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qv::server {

class AvisoExportacao {
 public:
  // Keeps the stopped export's lines in place of an earlier one's and writes them to the server
  // log; returns the record's number (a session that has shown the lines is at that number).
  uint64_t Registra(std::vector<std::string> linhas);
  // The lines of a record after `visto`, which moves on to it; nothing when there is none.
  std::vector<std::string> NaoVistas(uint64_t& visto) const;
  // A full load sent every file: the stopped one has nothing left to tell.
  void Esquece();

 private:
  mutable std::mutex m_;
  uint64_t numero_ = 0;
  std::vector<std::string> linhas_;
};

}  // namespace qv::server

/*
 * Wraps the Firebird OO client API behind the program's Database, Transaction, Cursor and Row
 * types. A Database keeps a pool of attachments: acquire hands one out as a Lease while holding a
 * shared gate that reconnect takes exclusively, and the Lease's destructor either returns the
 * attachment to the idle list or drops it. begin starts a read-committed transaction on a leased
 * attachment. Each statement is parsed for named parameters, prepared, bound through InputMessage
 * and read row by row through OutputReader. Engine exceptions pass through guarded and become
 * Error, whose predicates classify conflicts, lost connections and data errors. A Cursor holds its
 * lease, transaction, statement and result set together and commits and lets them go after the
 * last row.
 */
#include "Database.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <algorithm>
#include <iterator>
#include <atomic>
#include <cctype>
#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <optional>
#include <utility>

#include "platform/text/TextHelpers.h"

namespace qv::db {

using namespace Firebird;

namespace {

// Character set id written on text parameters and compared with each output column's id; a column
// carrying it reports its byte length divided by four as its length.
constexpr unsigned kCharsetUtf8 = 4;

// The client library converts a file name between UTF-8 and the process's character type
// (LC_CTYPE), fixed at its first conversion. A process left in the "C" locale cannot name
// "Distribuição", so the character type is made UTF-8 before the library is first used; it
// changes nothing else the program relies on (texts are UTF-8, formats are our own).
void TipoDeCaracteresUtf8() {
  // The environment already gives UTF-8, so the locale is left as it is.
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
  // Only LC_CTYPE changes; setlocale leaves the category as it was when "C.UTF-8" is not available
  // on the system.
  std::setlocale(LC_CTYPE, "C.UTF-8");
}

IMaster* master() {
  // Fetched once, on the first call, under C++ static-initialisation rules, so the locale step
  // always runs before the library performs any conversion.
  static IMaster* m = [] {
    TipoDeCaracteresUtf8();
    return fb_get_master_interface();
  }();
  return m;
}

IUtil* util() { return master()->getUtilInterface(); }

// A status object with the throwing wrapper the engine's API expects.
struct Status {
  // Each Status owns its own engine status object and disposes it when it goes out of scope.
  // Engine errors reported through wrap are thrown as FbException.
  IStatus* raw = master()->getStatus();
  ThrowStatusWrapper wrap{raw};
  ~Status() { raw->dispose(); }
};

// The engine writes at most the buffer's size and leaves a full buffer unterminated, so the text
// is taken by the length it reports, in a larger buffer until it fits (long paths make long texts).
std::string formatStatus(IStatus* s) {
  constexpr unsigned kMaximo = 64 * 1024;
  std::string texto;
  // Example: with 2048 bytes and a 3000-byte message, min caps the reported length at 2048, which
  // equals the buffer size, so the loop doubles to 4096. There 3000 < 4096 and the loop ends. At
  // 64 KiB the loop stops even if the text is cut.
  for (unsigned tamanho = 2048;; tamanho *= 2) {
    texto.assign(tamanho, '\0');
    const unsigned escritos = std::min(util()->formatStatus(texto.data(), tamanho, s), tamanho);
    texto.resize(escritos);
    if (escritos < tamanho || tamanho >= kMaximo) break;
  }
  while (!texto.empty() && texto.back() == '\0') texto.pop_back();
  return texto;
}

// Walks the status vector once. Every entry is a tag followed by its arguments: a cstring takes
// two slots (length and pointer), and every other tag takes one.
Error toError(const FbException& e) {
  IStatus* s = e.getStatus();
  std::vector<long> codes;
  long maxLength = 0;  // the first number after "expected length, actual length"
  // A raised exception comes as its code, then its name and its message, each as a "random" text.
  std::vector<std::string> exceptionTexts;
  bool inException = false;
  // A duplicate value names the key that refused it first: the constraint, or the unique index.
  std::string duplicateKey;
  bool keyNext = false;
  const ISC_STATUS* v = s->getErrors();
  // Every gds code is collected in order. isc_except or isc_except2 starts an exception run,
  // isc_random codes continue it, and any other code ends it.
  for (const ISC_STATUS* p = v; *p != isc_arg_end;) {
    const ISC_STATUS arg = *p++;
    if (arg == isc_arg_gds) {
      codes.push_back(static_cast<long>(*p++));
      if (codes.back() == isc_except || codes.back() == isc_except2) inException = true;
      else if (codes.back() != isc_random) inException = false;
      // Recomputed at each gds code, so only a string among the arguments of the first unique or
      // duplicate violation is taken as the key.
      keyNext = duplicateKey.empty() && (codes.back() == isc_unique_key_violation || codes.back() == isc_no_dup);
    } else if (arg == isc_arg_cstring) {
      p += 2;
    } else if (arg == isc_arg_number && !codes.empty() && codes.back() == isc_trunc_limits && maxLength == 0) {
      maxLength = static_cast<long>(*p++);
    } else if (arg == isc_arg_string && inException && codes.back() == isc_random) {
      exceptionTexts.emplace_back(reinterpret_cast<const char*>(*p++));
    } else if (arg == isc_arg_string && keyNext) {
      duplicateKey = reinterpret_cast<const char*>(*p++);
      keyNext = false;
    } else {
      // Any argument not wanted above still moves past its single slot, so the walk stays aligned.
      ++p;
    }
  }
  // The second exception text collected is passed on; with fewer than two, an empty string is
  // passed. The SQL code is derived from the same vector.
  return Error(formatStatus(s), static_cast<int>(isc_sqlcode(v)), std::move(codes), maxLength,
               exceptionTexts.size() >= 2 ? exceptionTexts[1] : std::string(), std::move(duplicateKey));
}

// Runs an engine call and turns its exception into our Error.
template <class F>
auto guarded(F&& f) -> decltype(f()) {
  // Only FbException is translated. An Error thrown inside f passes through unchanged, so guarded
  // calls can be nested.
  try {
    return f();
  } catch (const FbException& e) {
    throw toError(e);
  }
}

SqlType sqlTypeOf(unsigned type, int scale, int subType) {
  // The low bit of an engine type is the nullable flag, so it is masked before the switch.
  switch (type & ~1u) {
    case SQL_TEXT: return SqlType::Char;
    case SQL_VARYING: return SqlType::VarChar;
    // A non-zero scale on an integer type marks a Numeric; for example SQL_LONG with scale -2 maps
    // to Numeric, and with scale 0 to Integer.
    case SQL_SHORT: return scale ? SqlType::Numeric : SqlType::SmallInt;
    case SQL_LONG: return scale ? SqlType::Numeric : SqlType::Integer;
    case SQL_INT64: return scale ? SqlType::Numeric : SqlType::BigInt;
    case SQL_FLOAT: return SqlType::Float;
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return SqlType::Double;
    case SQL_TYPE_DATE: return SqlType::Date;
    case SQL_TYPE_TIME: return SqlType::Time;
    case SQL_TIMESTAMP: return SqlType::Timestamp;
    // Blob subtype 1 maps to TextBlob; every other subtype maps to Blob.
    case SQL_BLOB: return subType == 1 ? SqlType::TextBlob : SqlType::Blob;
    case SQL_BOOLEAN: return SqlType::Boolean;
    // Types without a mapping report Null.
    default: return SqlType::Null;
  }
}

Date decodeDate(ISC_DATE d) {
  unsigned y, m, day;
  util()->decodeDate(d, &y, &m, &day);
  return {static_cast<int>(y), static_cast<int>(m), static_cast<int>(day)};
}

Time decodeTime(ISC_TIME t) {
  unsigned h, mi, s, f;
  util()->decodeTime(t, &h, &mi, &s, &f);
  return {static_cast<int>(h), static_cast<int>(mi), static_cast<int>(s), static_cast<int>(f)};
}

}  // namespace

// Linear search over the codes gathered from the status vector.
bool Error::has(long gds) const { return std::find(gdsCodes_.begin(), gdsCodes_.end(), gds) != gdsCodes_.end(); }

bool Error::isUpdateConflict() const {
  // Lock conflicts and lock time-outs count as update conflicts, alongside the plain update
  // conflict and deadlock codes.
  return has(isc_update_conflict) || has(isc_deadlock) || has(isc_lock_conflict) || has(isc_lock_timeout);
}

Error LockNotCleared(const std::string& message) {
  // Builds an Error without any engine call, carrying sqlcode -901 and codes for which
  // isUpdateConflict returns true.
  return Error("lock time-out on wait transaction: " + message, -901, {isc_lock_conflict, isc_lock_timeout});
}

bool Error::isAlreadyExists() const {
  const std::string m = what();
  // Matches on the message text as well as on the codes.
  return m.find("already exists") != std::string::npos || has(isc_dyn_dup_table) || has(isc_no_dup);
}

bool Error::isConnectionLost() const {
  return has(isc_network_error) || has(isc_net_read_err) || has(isc_net_write_err) || has(isc_lost_db_connection) ||
         has(isc_att_shutdown) || has(isc_shutdown);
}

bool Error::isDataError() const {
  // Checked first, so that an error whose vector also carries one of the codes below is still
  // reported as a conflict or a lost connection, not as a data error.
  if (isConnectionLost() || isUpdateConflict()) return false;
  static constexpr ISC_STATUS kDoRegistro[] = {
      isc_unique_key_violation, isc_no_dup,          isc_foreign_key,         isc_primary_key_ref,
      isc_check_constraint,     isc_not_valid,       isc_not_valid_for,       isc_integ_fail,
      isc_arith_except,         isc_convert_error,   isc_string_truncation,   isc_numeric_out_of_range,
      isc_date_range_exceeded,  isc_datetime_range_exceeded, isc_transliteration_failed, isc_malformed_string,
      isc_except,               isc_except2};
  // User exceptions (isc_except, isc_except2) count as data errors too.
  return std::any_of(std::begin(kDoRegistro), std::end(kDoRegistro), [&](ISC_STATUS c) { return has(c); });
}

std::string attachmentString(const ConnectParams& p) {
  // Example: Local with database "/d/a.fdb" gives "/d/a.fdb", and TCPIP with server "srv" gives
  // "srv:/d/a.fdb".
  if (p.protocol == "Local") return p.database;
  if (p.protocol == "TCPIP") return p.server + ":" + p.database;
  if (p.protocol == "NetBEUI") {
#ifdef _WIN32
    // Windows named-pipe form: "\\srv\" followed by the database path.
    return "\\\\" + p.server + "\\" + p.database;
#else
    // Named pipes exist only on Windows; elsewhere the same server and path are reached over TCP/IP.
    return p.server + ":" + p.database;
#endif
  }
  // Any other protocol name is refused before the engine is called.
  throw Error("Protocolo de conexão desconhecido: " + p.protocol);
}

// ---------------------------------------------------------------------------------------
// Attachments

class Attachment {
 public:
  // Builds a DPB and attaches or, with create, creates the database. Creation also fixes dialect
  // 3, an 8192-byte page and, if given, the default character set. Engine failures reach the
  // caller as Error through guarded.
  static std::unique_ptr<Attachment> open(const ConnectParams& p, bool create = false,
                                          const std::string& dbCharset = {}) {
    const std::string target = attachmentString(p);
    return guarded([&] {
      Status st;
      IXpbBuilder* dpb = util()->getXpbBuilder(&st.wrap, IXpbBuilder::DPB, nullptr, 0);
      // Our paths are UTF-8; without this tag the engine reads the name in the system's character
      // set and refuses a path with accents ("Distribuição").
      dpb->insertTag(&st.wrap, isc_dpb_utf8_filename);
      dpb->insertString(&st.wrap, isc_dpb_user_name, p.user.c_str());
      // The password tag is left out when the password is empty.
      if (!p.password.empty()) dpb->insertString(&st.wrap, isc_dpb_password, p.password.c_str());
      // The connection's character set from the parameters is always sent.
      dpb->insertString(&st.wrap, isc_dpb_lc_ctype, p.charset.c_str());
      if (create) {
        dpb->insertInt(&st.wrap, isc_dpb_sql_dialect, 3);
        dpb->insertInt(&st.wrap, isc_dpb_page_size, 8192);
        if (!dbCharset.empty()) dpb->insertString(&st.wrap, isc_dpb_set_db_charset, dbCharset.c_str());
      }
      IProvider* prov = master()->getDispatcher();
      IAttachment* att = nullptr;
      // If the call throws, the DPB and the provider are freed before the exception moves on.
      try {
        att = create ? prov->createDatabase(&st.wrap, target.c_str(), dpb->getBufferLength(&st.wrap),
                                            dpb->getBuffer(&st.wrap))
                     : prov->attachDatabase(&st.wrap, target.c_str(), dpb->getBufferLength(&st.wrap),
                                            dpb->getBuffer(&st.wrap));
      } catch (...) {
        dpb->dispose();
        prov->release();
        throw;
      }
      dpb->dispose();
      prov->release();
      // The Attachment keeps the parameters it was opened with, so a Lease can compare them with
      // the pool's current ones.
      return std::unique_ptr<Attachment>(new Attachment(att, p));
    });
  }

  ~Attachment() {
    if (!att_) return;
    try {
      Status st;
      // detach closes the attachment on the server. If it throws, release frees only the local
      // handle.
      att_->detach(&st.wrap);
    } catch (const FbException&) {
      att_->release();  // the connection is gone; free the handle anyway
    }
  }

  IAttachment* handle() { return att_; }
  const ConnectParams& params() const { return params_; }

 private:
  Attachment(IAttachment* att, ConnectParams p) : att_(att), params_(std::move(p)) {}
  IAttachment* att_;
  ConnectParams params_;
};

// ---------------------------------------------------------------------------------------
// Statements: binding by type and reading rows

namespace {

// Builds the parameter message in two passes. describe first retypes every slot from its value,
// since offsets are known only after all types are set. fill then writes the values into a zeroed
// buffer at the offsets of the finished metadata.
class InputMessage {
 public:
  // Builds the message the engine reads the parameters from. The types are our values'
  // types (the engine converts to the column types), except text bound to a BLOB,
  // which is written into a new blob first.
  InputMessage(IAttachment* att, ITransaction* tra, IMessageMetadata* declared,
               const std::vector<const Value*>& values, Status& st) {
    // values must hold at least n entries; Prepared checks that the counts match before building
    // this.
    const unsigned n = declared->getCount(&st.wrap);
    IMetadataBuilder* b = declared->getBuilder(&st.wrap);
    for (unsigned i = 0; i < n; ++i) describe(b, i, declared, *values[i], st);
    meta_ = b->getMetadata(&st.wrap);
    b->release();
    buf_.assign(meta_->getMessageLength(&st.wrap), 0);
    for (unsigned i = 0; i < n; ++i) fill(att, tra, i, *values[i], st);
  }
  ~InputMessage() {
    if (meta_) meta_->release();
  }
  InputMessage(const InputMessage&) = delete;
  InputMessage& operator=(const InputMessage&) = delete;
  IMessageMetadata* meta() { return meta_; }
  unsigned char* buffer() { return buf_.data(); }

 private:
  static void setType(IMetadataBuilder* b, unsigned i, unsigned type, unsigned len, int scale, Status& st) {
    // Every parameter is marked nullable (type | 1), so each one has a null flag in the message.
    b->setType(&st.wrap, i, type | 1);
    b->setSubType(&st.wrap, i, 0);
    b->setLength(&st.wrap, i, len);
    b->setScale(&st.wrap, i, scale);
  }

  void describe(IMetadataBuilder* b, unsigned i, IMessageMetadata* declared, const Value& v, Status& st) {
    const unsigned declaredType = declared->getType(&st.wrap, i) & ~1u;
    using K = Value::Kind;
    switch (v.kind()) {
      // A null keeps the declared type and its other attributes, so the engine converts nothing.
      case K::Null: b->setType(&st.wrap, i, declaredType | 1); break;
      case K::Int: setType(b, i, SQL_INT64, 8, 0, st); break;
      // The value's own scale goes into the metadata; the buffer later holds the unscaled integer.
      case K::Scaled: setType(b, i, SQL_INT64, 8, v.scale(), st); break;
      case K::Double: setType(b, i, SQL_DOUBLE, 8, 0, st); break;
      case K::Bool: setType(b, i, SQL_BOOLEAN, 1, 0, st); break;
      case K::Date: setType(b, i, SQL_TYPE_DATE, 4, 0, st); break;
      case K::Time: setType(b, i, SQL_TYPE_TIME, 4, 0, st); break;
      case K::Timestamp: setType(b, i, SQL_TIMESTAMP, 8, 0, st); break;
      case K::Text:
        if (declaredType == SQL_BLOB) {
          // Text bound to a blob keeps the declared subtype. The slot holds only the blob id, so
          // its length is the size of ISC_QUAD.
          b->setType(&st.wrap, i, SQL_BLOB | 1);
          b->setSubType(&st.wrap, i, declared->getSubType(&st.wrap, i));
          b->setLength(&st.wrap, i, sizeof(ISC_QUAD));
        } else {
          // A VARYING sized to the text's byte length; for example "abc" gives 3, and an empty
          // text still gets 1.
          setType(b, i, SQL_VARYING, static_cast<unsigned>(std::max<size_t>(v.text().size(), 1)), 0, st);
          b->setCharSet(&st.wrap, i, kCharsetUtf8);
        }
        break;
    }
  }

  void fill(IAttachment* att, ITransaction* tra, unsigned i, const Value& v, Status& st) {
    unsigned char* data = buf_.data() + meta_->getOffset(&st.wrap, i);
    auto* nullFlag = reinterpret_cast<short*>(buf_.data() + meta_->getNullOffset(&st.wrap, i));
    *nullFlag = v.isNull() ? -1 : 0;
    using K = Value::Kind;
    switch (v.kind()) {
      case K::Null: break;
      case K::Int:
      case K::Scaled: {
        // Written unscaled, because the scale comes from the metadata: with scale -2, 1234 stands
        // for 12.34.
        const int64_t x = v.rawInt();
        std::memcpy(data, &x, 8);
        break;
      }
      case K::Double: {
        const double x = v.rawDouble();
        std::memcpy(data, &x, 8);
        break;
      }
      case K::Bool: *data = v.rawInt() ? FB_TRUE : FB_FALSE; break;
      case K::Date: {
        // Date and Time values are both read from the timestamp part of the Value; only the
        // matching half is used.
        const Date& d = v.rawTimestamp().date;
        const ISC_DATE x = util()->encodeDate(d.year, d.month, d.day);
        std::memcpy(data, &x, sizeof x);
        break;
      }
      case K::Time: {
        const ISC_TIME x = encodeTime(v.rawTimestamp().time);
        std::memcpy(data, &x, sizeof x);
        break;
      }
      case K::Timestamp: {
        const Timestamp& t = v.rawTimestamp();
        ISC_TIMESTAMP x{util()->encodeDate(t.date.year, t.date.month, t.date.day), encodeTime(t.time)};
        std::memcpy(data, &x, sizeof x);
        break;
      }
      case K::Text:
        if ((meta_->getType(&st.wrap, i) & ~1u) == SQL_BLOB) {
          // The blob is created and filled in this transaction before the statement runs, and only
          // its id goes into the message.
          ISC_QUAD id = writeBlob(att, tra, v.text(), st);
          std::memcpy(data, &id, sizeof id);
        } else {
          // VARYING layout: a 2-byte length, then the bytes.
          const auto len = static_cast<unsigned short>(v.text().size());
          std::memcpy(data, &len, 2);
          std::memcpy(data + 2, v.text().data(), len);
        }
        break;
    }
  }

  static ISC_TIME encodeTime(const Time& t) { return util()->encodeTime(t.hour, t.minute, t.second, t.fraction); }

  static ISC_QUAD writeBlob(IAttachment* att, ITransaction* tra, const std::string& text, Status& st) {
    ISC_QUAD id{};
    IBlob* blob = att->createBlob(&st.wrap, tra, &id, 0, nullptr);
    // Written in segments of at most 32768 bytes: 70000 bytes go as 32768, 32768 and 4464. An
    // empty text creates a blob with no segment.
    for (size_t pos = 0; pos < text.size(); pos += 32768) {
      const auto chunk = static_cast<unsigned>(std::min<size_t>(32768, text.size() - pos));
      blob->putSegment(&st.wrap, chunk, text.data() + pos);
    }
    blob->close(&st.wrap);
    return id;
  }

  IMessageMetadata* meta_ = nullptr;
  std::vector<unsigned char> buf_;
};

// Reads rows of one statement's output message into Row objects.
class OutputReader {
 public:
  // Records each column's offsets and type for reading, plus a Column description shared by every
  // Row built from this reader. The buffer is sized for one whole output message.
  OutputReader(IMessageMetadata* meta, Status& st) : meta_(meta) {
    const unsigned n = meta->getCount(&st.wrap);
    auto cols = std::make_shared<Columns>();
    for (unsigned i = 0; i < n; ++i) {
      Field f;
      f.type = meta->getType(&st.wrap, i) & ~1u;
      f.scale = meta->getScale(&st.wrap, i);
      f.subType = meta->getSubType(&st.wrap, i);
      f.offset = meta->getOffset(&st.wrap, i);
      f.nullOffset = meta->getNullOffset(&st.wrap, i);
      f.length = meta->getLength(&st.wrap, i);
      fields_.push_back(f);
      Column c;
      c.name = meta->getAlias(&st.wrap, i);
      c.type = sqlTypeOf(f.type, f.scale, f.subType);
      c.scale = f.scale;
      const unsigned cs = meta->getCharSet(&st.wrap, i);
      // Example: a UTF-8 VARCHAR(10) reports 40 bytes and is described with length 10.
      c.length = static_cast<int>(cs == kCharsetUtf8 ? f.length / 4 : f.length);
      cols->push_back(std::move(c));
    }
    columns_ = std::move(cols);
    buf_.assign(meta->getMessageLength(&st.wrap), 0);
  }

  std::shared_ptr<const Columns> columns() const { return columns_; }
  unsigned char* buffer() { return buf_.data(); }

  void read(Row& row, IAttachment* att, ITransaction* tra, Status& st) {
    // row.at is used, so a row with fewer values than there are columns throws.
    for (size_t i = 0; i < fields_.size(); ++i) readField(fields_[i], row.at(i), att, tra, st);
  }

 private:
  struct Field {
    unsigned type = 0, offset = 0, nullOffset = 0, length = 0;
    int scale = 0, subType = 0;
  };

  void readField(const Field& f, Value& v, IAttachment* att, ITransaction* tra, Status& st) {
    const unsigned char* p = buf_.data() + f.offset;
    // A non-zero null indicator means NULL, whatever the data bytes hold.
    if (*reinterpret_cast<const short*>(buf_.data() + f.nullOffset)) {
      v.setNull();
      return;
    }
    switch (f.type) {
      case SQL_TEXT: {
        size_t n = f.length;
        while (n > 0 && p[n - 1] == ' ') --n;  // CHAR columns come padded
        v.setText(reinterpret_cast<const char*>(p), n);
        break;
      }
      case SQL_VARYING: {
        unsigned short n;
        std::memcpy(&n, p, 2);
        // VARYING data is a 2-byte length followed by that many bytes.
        v.setText(reinterpret_cast<const char*>(p + 2), n);
        break;
      }
      case SQL_SHORT: setInteger(v, *reinterpret_cast<const int16_t*>(p), f.scale); break;
      case SQL_LONG: setInteger(v, *reinterpret_cast<const int32_t*>(p), f.scale); break;
      case SQL_INT64: {
        int64_t x;
        std::memcpy(&x, p, 8);
        setInteger(v, x, f.scale);
        break;
      }
      case SQL_FLOAT: v.setDouble(*reinterpret_cast<const float*>(p)); break;
      case SQL_DOUBLE:
      case SQL_D_FLOAT: {
        double x;
        std::memcpy(&x, p, 8);
        v.setDouble(x);
        break;
      }
      case SQL_TYPE_DATE: v.setDate(decodeDate(*reinterpret_cast<const ISC_DATE*>(p))); break;
      case SQL_TYPE_TIME: v.setTime(decodeTime(*reinterpret_cast<const ISC_TIME*>(p))); break;
      case SQL_TIMESTAMP: {
        ISC_TIMESTAMP ts;
        std::memcpy(&ts, p, sizeof ts);
        v.setTimestamp({decodeDate(ts.timestamp_date), decodeTime(ts.timestamp_time)});
        break;
      }
      case SQL_BOOLEAN: v.setBool(*p != FB_FALSE); break;
      // Every blob subtype is read back as text.
      case SQL_BLOB: {
        ISC_QUAD id;
        std::memcpy(&id, p, sizeof id);
        readBlob(v, att, tra, id, st);
        break;
      }
      default: v.setNull(); break;
    }
  }

  // Scale 0 gives a plain Int; any other scale keeps the raw integer with its scale, as in
  // binding.
  static void setInteger(Value& v, int64_t x, int scale) {
    if (scale == 0) v.setInt(x);
    else v.setScaled(x, scale);
  }

  // Reuses blobBuf_ across reads. A segment larger than the chunk comes back as RESULT_SEGMENT and
  // its remainder arrives on the next call. Any other result, such as the end of the data, ends
  // the loop. Errors throw through the wrap.
  void readBlob(Value& v, IAttachment* att, ITransaction* tra, ISC_QUAD& id, Status& st) {
    IBlob* blob = att->openBlob(&st.wrap, tra, &id, 0, nullptr);
    blobBuf_.clear();
    char chunk[32768];
    for (;;) {
      unsigned got = 0;
      const int rc = blob->getSegment(&st.wrap, sizeof chunk, chunk, &got);
      if (rc != IStatus::RESULT_OK && rc != IStatus::RESULT_SEGMENT) break;
      blobBuf_.append(chunk, got);
    }
    blob->close(&st.wrap);
    v.setText(blobBuf_.data(), blobBuf_.size());
  }

  IMessageMetadata* meta_;
  std::vector<Field> fields_;
  std::shared_ptr<const Columns> columns_;
  std::vector<unsigned char> buf_;
  std::string blobBuf_;
};

// Yields one pointer per placeholder, in the order of parsed.names. A name used twice in the SQL
// gets the same value twice. The first parameter with the same letters wins, and unused parameters
// are ignored. The pointers point into params, so params must outlive their use.
std::vector<const Value*> orderParams(const ParsedSql& parsed, const Params& params) {
  std::vector<const Value*> out;
  for (const auto& name : parsed.names) {
    auto it = std::find_if(params.begin(), params.end(), [&](const Param& p) { return qv::text::SameLetters(p.name, name); });
    if (it == params.end()) throw Error("Parâmetro não informado: " + name);
    out.push_back(&it->value);
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Transactions

namespace {

// One statement prepared in a transaction, its parameters bound and its output described.
class Prepared {
 public:
  // The members are built in declaration order, each from the one before: statement, input and
  // output metadata, bound input, reader, then a row over the reader's columns. Checked confirms
  // the parameter count before InputMessage indexes values.
  Prepared(IAttachment* att, ITransaction* tra, const ParsedSql& parsed, const std::vector<const Value*>& values,
           Status& st)
      : stmt_(att->prepare(&st.wrap, tra, 0, parsed.sql.c_str(), SQL_DIALECT_V6,
                           IStatement::PREPARE_PREFETCH_METADATA)),
        declaredIn_(stmt_->getInputMetadata(&st.wrap)),
        out_(stmt_->getOutputMetadata(&st.wrap)),
        in_(att, tra, Checked(declaredIn_.get(), values.size(), st), values, st),
        reader_(out_.get(), st),
        row_(reader_.columns()) {}
  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;

  IStatement* statement() { return stmt_.get(); }
  InputMessage& input() { return in_; }
  IMessageMetadata* output() { return out_.get(); }
  OutputReader& reader() { return reader_; }
  Row& row() { return row_; }

  // The next row into row(), its values rebuilt when a caller took them; false after the last.
  bool fetch(IResultSet* rs, IAttachment* att, ITransaction* tra, Status& st) {
    // Any result other than RESULT_OK, including the end of data, returns false.
    if (rs->fetchNext(&st.wrap, reader_.buffer()) != IStatus::RESULT_OK) return false;
    if (row_.size() != reader_.columns()->size()) row_ = Row(reader_.columns());
    reader_.read(row_, att, tra, st);
    return true;
  }

 private:
  struct Free {
    // free closes the statement on the server. If that throws, release frees only the local
    // handle.
    void operator()(IStatement* s) const {
      Status st;
      try { s->free(&st.wrap); } catch (const FbException&) { s->release(); }
    }
  };
  struct Release {
    void operator()(IMessageMetadata* m) const { m->release(); }
  };

  static IMessageMetadata* Checked(IMessageMetadata* declared, size_t values, Status& st) {
    // Compares the declared count with the bound values, so both a missing and an extra value are
    // refused.
    if (declared->getCount(&st.wrap) != values) throw Error("Número de parâmetros não confere com o comando.");
    return declared;
  }

  std::unique_ptr<IStatement, Free> stmt_;
  std::unique_ptr<IMessageMetadata, Release> declaredIn_, out_;
  InputMessage in_;
  OutputReader reader_;
  Row row_;
};

// An open result set, released when it goes unless closed first.
class ResultSet {
 public:
  // Moving swaps the handles, so the set previously held here is released by the moved-from
  // object's destructor.
  explicit ResultSet(IResultSet* rs = nullptr) : rs_(rs) {}
  ResultSet(ResultSet&& o) noexcept : rs_(std::exchange(o.rs_, nullptr)) {}
  ResultSet& operator=(ResultSet&& o) noexcept {
    std::swap(rs_, o.rs_);
    return *this;
  }
  ~ResultSet() {
    if (rs_) rs_->release();
  }
  IResultSet* get() const { return rs_; }
  void close(Status& st) {
    rs_->close(&st.wrap);
    rs_ = nullptr;  // a result set that failed to close is released instead
  }

 private:
  IResultSet* rs_;
};

// Only SELECT and SELECT FOR UPDATE go through a cursor; every other statement is executed.
bool IsSelect(IStatement* stmt, Status& st) {
  const unsigned type = stmt->getType(&st.wrap);
  return type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
}

ResultSet OpenCursor(Prepared& p, ITransaction* tra, Status& st) {
  return ResultSet(p.statement()->openCursor(&st.wrap, tra, p.input().meta(), p.input().buffer(), p.output(), 0));
}

}  // namespace

struct Transaction::Impl {
  // Not owned; it points at the Lease's attachment, so the lease must outlive the transaction.
  Attachment* att = nullptr;
  // Null once the transaction is finished; Start and finish test it.
  ITransaction* tra = nullptr;
  // Copied from the pool at begin, so a later setStatementHook does not affect this transaction.
  std::shared_ptr<const Database::StatementHook> hook;

  // The statement's text for the engine and its values in order, after the hook saw it.
  std::vector<const Value*> Start(std::string_view sql, const Params& params, ParsedSql& parsed) {
    // The check and the hook both come before parsing, so the hook sees the statement even when
    // parsing or binding fails afterwards.
    if (!tra) throw Error("A transação já foi encerrada.");
    if (hook) (*hook)(sql);
    parsed = parseNamedParams(sql);
    return orderParams(parsed, params);
  }

  // Prepares, binds and runs one statement; calls onRow for every row it yields.
  int64_t run(std::string_view sql, const Params& params, const std::function<void(const Row&)>& onRow) {
    ParsedSql parsed;
    const std::vector<const Value*> values = Start(sql, params, parsed);
    return guarded([&]() -> int64_t {
      Status st;
      IAttachment* a = att->handle();
      Prepared p(a, tra, parsed, values, st);
      if (IsSelect(p.statement(), st)) {
        ResultSet rs = OpenCursor(p, tra, st);
        // For a query the result is the number of rows fetched.
        int64_t count = 0;
        while (p.fetch(rs.get(), a, tra, st)) {
          ++count;
          if (onRow) onRow(p.row());
        }
        rs.close(st);
        return count;
      }
      // A non-SELECT statement with output columns (a RETURNING clause, say) yields exactly one
      // row, read straight from the execute buffer.
      const bool hasOutput = p.output()->getCount(&st.wrap) > 0;
      p.statement()->execute(&st.wrap, tra, p.input().meta(), p.input().buffer(), hasOutput ? p.output() : nullptr,
                             hasOutput ? p.reader().buffer() : nullptr);
      if (hasOutput) {
        p.reader().read(p.row(), a, tra, st);
        if (onRow) onRow(p.row());
      }
      // Other statements return the engine's count of affected records.
      return static_cast<int64_t>(p.statement()->getAffectedRecords(&st.wrap));
    });
  }

  // Prepares and binds a query and opens its result set, whose rows the caller fetches.
  std::unique_ptr<Prepared> open(std::string_view sql, const Params& params, ResultSet& rs) {
    ParsedSql parsed;
    const std::vector<const Value*> values = Start(sql, params, parsed);
    return guarded([&] {
      Status st;
      // Kept on the heap so its address stays fixed while the open result set uses its buffers.
      auto p = std::make_unique<Prepared>(att->handle(), tra, parsed, values, st);
      rs = OpenCursor(*p, tra, st);
      return p;
    });
  }

  void finish(bool commit) {
    if (!tra) return;
    ITransaction* t = tra;
    // Cleared before the engine call, so a failed commit or rollback still leaves the transaction
    // ended and the destructor does not try again.
    tra = nullptr;
    if (!commit) {
      // A failed rollback is raised to the caller as Error.
      guarded([&] {
        Status st;
        t->rollback(&st.wrap);
      });
      return;
    }
    try {
      guarded([&] {
        Status st;
        t->commit(&st.wrap);
      });
    } catch (const Error&) {
      // A refused commit (a key checked only then, say) leaves the transaction open: undo it.
      try {
        guarded([&] {
          Status st;
          t->rollback(&st.wrap);
        });
      } catch (const Error&) {
      }
      // An error from the rollback is swallowed, and the commit's error is the one rethrown.
      throw;
    }
  }
};

Transaction::Transaction(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Transaction::Transaction(Transaction&&) noexcept = default;

Transaction::~Transaction() {
  // Only a transaction still open is rolled back; a moved-from one has no impl.
  if (!impl_ || !impl_->tra) return;
  try {
    impl_->finish(false);
  } catch (const Error&) {
    // A transaction that cannot even roll back died with its connection.
  }
}

Rows Transaction::query(std::string_view sql, const Params& params) {
  Rows rows;
  // Every row is copied into the result.
  impl_->run(sql, params, [&](const Row& r) { rows.push_back(r); });
  return rows;
}

void Transaction::forEach(std::string_view sql, const Params& params, const std::function<void(const Row&)>& onRow) {
  impl_->run(sql, params, onRow);
}

// No callback is given; for a SELECT the returned number is the row count.
int64_t Transaction::execute(std::string_view sql, const Params& params) { return impl_->run(sql, params, nullptr); }

Row Transaction::executeReturning(std::string_view sql, const Params& params) {
  Row result;
  // Keeps the last row delivered, or a default Row when the statement yields none.
  impl_->run(sql, params, [&](const Row& r) { result = r; });
  return result;
}

void Transaction::commit() { impl_->finish(true); }
void Transaction::rollback() { impl_->finish(false); }

// ---------------------------------------------------------------------------------------
// Cursors

struct Cursor::Impl {
  // Declared in the order they are taken; they go in reverse.
  std::optional<Database::Lease> lease;
  // Members are destroyed in reverse: result set, statement, transaction, then lease. Close resets
  // them in that same order.
  std::optional<Transaction> tx;
  std::unique_ptr<Prepared> stmt;
  ResultSet rs;

  // If begin or open throws, Guarded closes whatever was already taken, and the lease goes back
  // unless the connection was lost.
  Impl(Database& db, Database::Lease l, std::string_view sql, const Params& params) : lease(std::move(l)) {
    Guarded([&] {
      tx.emplace(db.begin(*lease, TransactionOptions{}));
      stmt = tx->impl_->open(sql, params, rs);
    });
  }

  Row* Next() {
    // After Close the result set is null, so every later call returns nullptr.
    if (!rs.get()) return nullptr;
    bool got = false;
    Guarded([&] {
      Status st;
      got = guarded([&] { return stmt->fetch(rs.get(), tx->impl_->att->handle(), tx->impl_->tra, st); });
      if (got) return;
      guarded([&] { rs.close(st); });
      // After the last row the result set is closed and the transaction committed before the lease
      // is given back.
      tx->commit();
      Close();  // the attachment goes back to the pool after the last row
    });
    // The pointer refers to the statement's row and is valid only until the next call.
    return got ? &stmt->row() : nullptr;
  }

  // A failure ends the cursor; a lost connection is not given back to the pool.
  template <class F>
  void Guarded(F&& f) {
    try {
      f();
    } catch (const Error& e) {
      // discard comes before Close, so releasing the lease drops the attachment and clears the
      // idle list.
      if (e.isConnectionLost() && lease) lease->discard();
      Close();
      throw;
    } catch (...) {
      Close();
      throw;
    }
  }

  void Close() {
    // Same order as destruction: the result set goes before its statement, the statement before
    // its transaction, and the transaction before the attachment's lease.
    rs = ResultSet();
    stmt.reset();
    tx.reset();
    lease.reset();
  }
};

Cursor::Cursor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Cursor::Cursor(Cursor&&) noexcept = default;
Cursor& Cursor::operator=(Cursor&&) noexcept = default;
Cursor::~Cursor() = default;

// A moved-from cursor has no impl and behaves as one already at its end.
Row* Cursor::next() { return impl_ ? impl_->Next() : nullptr; }

// ---------------------------------------------------------------------------------------
// The pool

struct Database::Pool {
  std::shared_mutex gate;  // shared while an attachment is leased; unique to reconnect
  std::mutex m;
  ConnectParams params;
  std::vector<std::unique_ptr<Attachment>> idle;
  // Upper bound on idle attachments kept; returns beyond it are detached.
  size_t maxIdle;
  std::atomic<bool> connected{false};
  std::shared_ptr<const StatementHook> hook;  // under m
  // Serves as a generation: a lease returning with an older value is not kept.
  uint64_t lost = 0;  // connections found lost so far, under m
  Pool(ConnectParams p, size_t n) : params(std::move(p)), maxIdle(n) {}
};

Database::Lease::Lease(Pool* pool, std::unique_ptr<Attachment> att, uint64_t generation)
    : pool_(pool), att_(std::move(att)), generation_(generation) {}
Database::Lease::Lease(Lease&& o) noexcept
    : pool_(o.pool_), att_(std::move(o.att_)), generation_(o.generation_), discard_(o.discard_) {
  o.pool_ = nullptr;
}

// A connection lost drops the idle attachments as well: they went away with it (the server or
// the network), and each would fail its next transaction once the database is back. So do the
// attachments leased then, when they come back: one that sent nothing since (a cursor left
// before its end) may not have noticed.
Database::Lease::~Lease() {
  if (!pool_ || !att_) return;
  {
    std::lock_guard lk(pool_->m);
    // A discarded lease empties the idle list and bumps the generation. Example: A leased at 0,
    // then B discarded makes it 1; A returning with 0 is dropped.
    if (discard_) {
      pool_->idle.clear();
      ++pool_->lost;
    }
    // Kept only if not discarded, no connection was lost since it was leased, it was opened with
    // the current parameters, and there is room. Otherwise att_ detaches when the lease ends.
    if (!discard_ && generation_ == pool_->lost && att_->params() == pool_->params &&
        pool_->idle.size() < pool_->maxIdle) {
      pool_->idle.push_back(std::move(att_));
    }
  }
  // Pairs with the lock_shared taken in acquire; it is released only after the pool mutex.
  pool_->gate.unlock_shared();
}

Database::Database(ConnectParams params, size_t maxIdle) : pool_(std::make_unique<Pool>(std::move(params), maxIdle)) {}
Database::~Database() = default;

const ConnectParams& Database::params() const { return pool_->params; }

void Database::reconnect(ConnectParams params) {
  // Taking the gate exclusively waits until every outstanding lease has ended, so no attachment
  // opened with the old parameters is in use.
  std::unique_lock gate(pool_->gate);
  std::lock_guard lk(pool_->m);
  pool_->params = std::move(params);
  pool_->idle.clear();
  // Stays false until the next acquire opens an attachment with the new parameters.
  pool_->connected = false;
}

// Takes an attachment and gives it straight back: this proves the connection, sets connected, and
// leaves the attachment idle. Failure throws.
void Database::connect() { Lease lease = acquire(); }

void Database::setStatementHook(StatementHook hook) {
  std::lock_guard lk(pool_->m);
  // An empty hook is stored as null; the shared pointer lets running transactions keep their copy.
  pool_->hook = hook ? std::make_shared<const StatementHook>(std::move(hook)) : nullptr;
}

bool Database::connected() const { return pool_->connected; }

Database::Lease Database::acquire() {
  // Held shared for the whole life of the lease and released by its destructor, or below on
  // failure.
  pool_->gate.lock_shared();
  std::unique_ptr<Attachment> att;
  ConnectParams params;
  uint64_t generation = 0;
  {
    std::lock_guard lk(pool_->m);
    // The generation is read together with the idle list, under the same lock.
    generation = pool_->lost;
    if (!pool_->idle.empty()) {
      // Takes the most recently returned attachment.
      att = std::move(pool_->idle.back());
      pool_->idle.pop_back();
    }
    params = pool_->params;
  }
  if (!att) {
    try {
      // Opened outside the mutex, so a slow connect does not block other leases or returns.
      att = Attachment::open(params);
    } catch (...) {
      pool_->connected = false;
      // No lease exists to unlock the gate, so it is unlocked here before rethrowing.
      pool_->gate.unlock_shared();
      throw;
    }
  }
  pool_->connected = true;
  return Lease(pool_.get(), std::move(att), generation);
}

namespace {

ITransaction* startTransaction(Attachment& att, const TransactionOptions& options) {
  return guarded([&] {
    Status st;
    IXpbBuilder* tpb = util()->getXpbBuilder(&st.wrap, IXpbBuilder::TPB, nullptr, 0);
    // Read committed with record versions: reads see the latest committed version of each row.
    tpb->insertTag(&st.wrap, isc_tpb_read_committed);
    tpb->insertTag(&st.wrap, isc_tpb_rec_version);
    // A time-out of zero or less means no wait, so a lock conflict fails at once; otherwise the
    // transaction waits up to that many seconds.
    if (options.lockTimeoutSeconds <= 0) {
      tpb->insertTag(&st.wrap, isc_tpb_nowait);
    } else {
      tpb->insertTag(&st.wrap, isc_tpb_wait);
      tpb->insertInt(&st.wrap, isc_tpb_lock_timeout, options.lockTimeoutSeconds);
    }
    ITransaction* t = att.handle()->startTransaction(&st.wrap, tpb->getBufferLength(&st.wrap), tpb->getBuffer(&st.wrap));
    tpb->dispose();
    return t;
  });
}

}  // namespace

Transaction Database::begin(Lease& lease, const TransactionOptions& options) {
  auto impl = std::make_unique<Transaction::Impl>();
  // The transaction points into the lease, so the lease must outlive it.
  impl->att = &lease.attachment();
  {
    std::lock_guard lk(pool_->m);
    impl->hook = pool_->hook;
  }
  try {
    impl->tra = startTransaction(lease.attachment(), options);
  } catch (const Error& e) {
    lease.discard();  // a connection that cannot start a transaction is not reused
    throw;
  }
  return Transaction(std::move(impl));
}

Rows Database::query(std::string_view sql, const Params& params) {
  return transaction([&](Transaction& tx) { return tx.query(sql, params); });
}

int64_t Database::execute(std::string_view sql, const Params& params) {
  return transaction([&](Transaction& tx) { return tx.execute(sql, params); });
}

void Database::forEach(std::string_view sql, const Params& params, const std::function<void(const Row&)>& onRow) {
  transaction([&](Transaction& tx) { tx.forEach(sql, params, onRow); });
}

Cursor Database::cursor(std::string_view sql, const Params& params) {
  // acquire runs before the Impl is built, and the Impl owns the lease from then on.
  return Cursor(std::make_unique<Cursor::Impl>(*this, acquire(), sql, params));
}

void Database::executeScript(std::string_view script) {
  // Statements run one by one in script order; the first failure throws and stops the rest.
  for (const auto& stmt : splitScript(script)) execute(stmt);
}

void Database::create(const ConnectParams& params, const std::string& defaultCharset) {
  // The returned attachment is a temporary, so it detaches as soon as the database is created.
  Attachment::open(params, true, defaultCharset);
}

// ---------------------------------------------------------------------------------------
// Rows

int Row::indexOf(std::string_view name) const {
  // The first column whose name has the same letters wins; -1 means no match.
  for (size_t i = 0; i < cols_->size(); ++i)
    if (qv::text::SameLetters((*cols_)[i].name, name)) return static_cast<int>(i);
  return -1;
}

const Value& Row::operator[](std::string_view name) const {
  const int i = indexOf(name);
  // An unknown column name throws instead of returning a value.
  if (i < 0) throw Error("Coluna inexistente no resultado: " + std::string(name));
  return values_[static_cast<size_t>(i)];
}

}  // namespace qv::db

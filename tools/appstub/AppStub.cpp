/*
 * Runs one qv-appstub command line. run() reads the options and command words, with environment
 * variables first and flags overriding them, and checks the verb and its operand count before
 * anything touches the network. It then signs in through App, so every object name and document
 * path is built from the CNPJ and the signed-in uid. Uploads go to storage under the names made by
 * the path helpers, and fetch downloads each back-office object and checks it is a zip or
 * parseable Cp1252 JSON. send-sale writes the sale document and the account's new totals in one
 * commit guarded by the account's update time, with up to three attempts. Exit codes are 0 on
 * success, 1 when the cloud refuses or fails, and 2 for usage errors and a sale file that is not a
 * JSON object.
 */
#include "appstub/AppStub.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Cp1252.h"
#include "JsonFromOutside.h"
#include "cloud/Identity.h"
#include "cloud/Storage.h"
#include "platform/os/Files.h"

namespace qv::appstub {

// The number is not padded: CNPJ "123", uid "u" and 7 give "123/u/pedidos/pedidos-7.json".
std::string orderObject(const std::string& cnpj, const std::string& uid, long number) {
  return cnpj + "/" + uid + "/pedidos/pedidos-" + std::to_string(number) + ".json";
}

std::string preRegistrationObject(const std::string& cnpj, const std::string& uid, long number) {
  return cnpj + "/" + uid + "/pre-cadastro/precliente-" + std::to_string(number) + ".json";
}

std::string locationObject(const std::string& cnpj, const std::string& uid) {
  return cnpj + "/" + uid + "/client-latlng.json";
}

// The document path as a list of segments, with the account between the uid and "vendas".
cloud::Path saleDocument(const std::string& cnpj, const std::string& uid, const std::string& account,
                         const std::string& orderId) {
  return {"flex", cnpj, uid, account, "vendas", orderId};
}

// Three files sit at company level and three under the seller's uid. fetch saves each one under
// its last name component only, so these six names must stay distinct in that part.
std::vector<std::string> backOfficeObjects(const std::string& cnpj, const std::string& uid) {
  return {cnpj + "/produtos.json",           cnpj + "/clientes.json",        cnpj + "/imagens.zip",
          cnpj + "/" + uid + "/condpgto.json", cnpj + "/" + uid + "/param.json", cnpj + "/" + uid + "/statusmov.json"};
}

namespace {

constexpr const char* kUsage =
    "usage: qv-appstub [--email E] [--password P] [--cnpj DIGITS] COMMAND\n"
    "  whoami                   sign in and print the seller's user id\n"
    "  send-order N FILE        upload FILE as {CNPJ}/{uid}/pedidos/pedidos-N.json\n"
    "  send-precliente N FILE   upload FILE as {CNPJ}/{uid}/pre-cadastro/precliente-N.json\n"
    "  send-latlng FILE         upload FILE as {CNPJ}/{uid}/client-latlng.json\n"
    "  send-sale ACCOUNT ID FILE  write the sale FILE (JSON: numbers, texts, lists of items) as\n"
    "                           flex/{CNPJ}/{uid}/ACCOUNT/vendas/ID and add its flex and net value\n"
    "                           to the account's saldoconsumo and valorliquidogeral, in one commit\n"
    "  fetch DIR                download the back office's files into DIR and check them\n"
    "The seller's account and the CNPJ may also come from QV_APP_EMAIL, QV_APP_PASSWORD, QV_APP_CNPJ;\n"
    "the cloud settings come from the QV_FIREBASE_* and emulator variables.\n";

struct Command {
  std::string email, password, cnpj;
  std::vector<std::string> words;  // the command and its operands
};

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Environment values are the defaults, and a flag anywhere on the line replaces its value; when a
// flag is repeated, the last one wins. For example, ["--cnpj","1","fetch","d"] gives cnpj "1" and
// words ["fetch","d"]. A flag with no value after it, or a line with no words at all, makes the
// parse fail.
bool parse(const std::vector<std::string>& args, Command& command) {
  command.email = environment("QV_APP_EMAIL");
  command.password = environment("QV_APP_PASSWORD");
  command.cnpj = environment("QV_APP_CNPJ");
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool option = args[i] == "--email" || args[i] == "--password" || args[i] == "--cnpj";
    if (!option) {
      command.words.push_back(args[i]);
      continue;
    }
    if (i + 1 >= args.size()) return false;
    std::string& target = args[i] == "--email" ? command.email : args[i] == "--password" ? command.password : command.cnpj;
    target = args[++i];
  }
  return !command.words.empty();
}

// strtol must use up the whole text, and negative values are refused. So "12a", "" and "-1" give
// nullopt, while "007" gives 7.
std::optional<long> sequence(const std::string& text) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < 0) return std::nullopt;
  return value;
}

// Plain JSON as document values: every number a double (the back office reads sales by kind),
// objects as maps, lists as arrays.
cloud::Value documentValue(const nlohmann::json& json) {
  // A plain nlohmann::json object keeps its keys in sorted order, so the Map fields come out
  // alphabetically. Integers become doubles (3 becomes 3.0), and null becomes nullptr.
  if (json.is_number()) return json.get<double>();
  if (json.is_string()) return json.get<std::string>();
  if (json.is_boolean()) return json.get<bool>();
  if (json.is_array()) {
    cloud::Array values;
    for (const auto& element : json) values.push_back(documentValue(element));
    return values;
  }
  if (json.is_object()) {
    cloud::Map fields;
    for (auto it = json.begin(); it != json.end(); ++it) fields.push_back({it.key(), documentValue(it.value())});
    return fields;
  }
  return nullptr;
}

// The flex the sale used (its items' doubles) and its net value (its top-level doubles, the last).
void saleTotals(const cloud::Map& sale, double& flex, double& net) {
  for (const auto& field : sale) {
    if (const auto* value = field.value.get_if<double>()) net = *value;
    const auto* items = field.value.get_if<cloud::Array>();
    if (!items) continue;
    for (const auto& item : *items) {
      const auto* map = item.get_if<cloud::Map>();
      if (!map) continue;
      for (const auto& itemField : *map) {
        if (const auto* value = itemField.value.get_if<double>()) flex += *value;
      }
    }
  }
}

// Looks only at the first four bytes, accepting either of two fixed prefixes.
bool isZip(const std::string& data) { return data.rfind("PK\x03\x04", 0) == 0 || data.rfind("PK\x05\x06", 0) == 0; }

// A file that cannot be read becomes an empty string, which then fails the zip or JSON check.
std::string readAll(const std::filesystem::path& file) { return qv::os::ReadFile(file).value_or(""); }

// The back office writes its JSON files in Windows-1252; the app reads them that way.
bool validContent(const std::string& name, const std::string& data) {
  // The kind of check is chosen by the object name's suffix. Everything except .zip must parse as
  // JSON after the Windows-1252 to UTF-8 conversion.
  if (name.ends_with(".zip")) return isZip(data);
  return !text::ParseJsonFromOutside<nlohmann::json>(text::Cp1252ToUtf8(data)).is_discarded();
}

class App {
 public:
  // auth_ is declared before storage_ and documents_, so it exists when they receive it. Both
  // clients then share the one session made by signIn.
  App(const cloud::CloudConfig& config, std::ostream& out, std::ostream& err)
      : auth_(std::make_shared<cloud::Authentication>(config)), storage_(config, auth_), documents_(config, auth_),
        out_(out), err_(err) {}

  bool signIn(const Command& command) {
    // All three values are needed before any request. uid_ and cnpj_ are set only after a
    // successful sign-in, and every later name is built from them.
    if (command.email.empty() || command.password.empty() || command.cnpj.empty()) {
      err_ << "qv-appstub: the seller's e-mail, password and the CNPJ are needed\n";
      return false;
    }
    auto session = auth_->signIn(command.email, command.password);
    if (!session) {
      err_ << "qv-appstub: sign-in failed: " << session.status().message << "\n";
      return false;
    }
    uid_ = session->localId;
    cnpj_ = command.cnpj;
    return true;
  }

  int whoami() {
    out_ << uid_ << "\n";
    return 0;
  }

  int send(const std::string& object, const std::string& file) {
    // Every upload is labelled application/json, whatever the file holds.
    auto stored = storage_.upload(object, file, "application/json");
    if (!stored) {
      err_ << "qv-appstub: upload of " << object << " failed: " << stored.status().message << "\n";
      return 1;
    }
    out_ << "sent " << object << " (" << stored->size << " bytes)\n";
    return 0;
  }

  int fetch(const std::filesystem::path& folder) {
    std::error_code ec;
    // The error code of create_directories is not checked here.
    std::filesystem::create_directories(folder, ec);
    int failures = 0;
    // The loop goes on past failures so that every object gets its own line, and a single failure
    // makes the exit code 1.
    for (const auto& object : backOfficeObjects(cnpj_, uid_)) {
      const auto target = folder / std::filesystem::path(object).filename();
      auto got = storage_.download(object, target);
      if (!got) {
        err_ << "missing " << object << ": " << got.status().message << "\n";
        ++failures;
      } else if (!validContent(object, readAll(target))) {
        err_ << "invalid " << object << "\n";
        ++failures;
      } else {
        out_ << "ok " << object << " (" << got->size << " bytes)\n";
      }
    }
    return failures == 0 ? 0 : 1;
  }

  // The sale and the account's consumption in one commit, guarded by the account's update time
  // (the back office may post to the account meanwhile).
  int sendSale(const std::string& account, const std::string& orderId, const std::filesystem::path& file) {
    // An unreadable or empty file parses as discarded, fails is_object, and returns 2.
    const auto json = text::ParseJsonFromOutside<nlohmann::json>(readAll(file));
    if (!json.is_object()) {
      err_ << "qv-appstub: " << file.string() << " is no JSON object\n";
      return 2;
    }
    // documentValue of a JSON object always gives a Map, so get_if does not return null here.
    const cloud::Map sale = *documentValue(json).get_if<cloud::Map>();
    double flex = 0, net = 0;
    saleTotals(sale, flex, net);
    const cloud::Path accountPath = {"flex", cnpj_, uid_, account};
    cloud::Status last;
    // Each attempt reads the account again and adds the sale to the values it has now. For
    // example, a saldoconsumo of 10 and a flex of 5 write 15.
    for (int attempt = 0; attempt < 3; ++attempt) {
      auto current = documents_.get(accountPath);
      if (!current) {
        err_ << "qv-appstub: account " << account << ": " << current.status().message << "\n";
        return 1;
      }
      const auto number = [&](const char* name) {
        const auto* value = cloud::find(current->fields, name);
        // A missing or non-numeric field counts as 0.
        return value && value->number() ? *value->number() : 0.0;
      };
      // The sale is written only if no document exists at its path. The update touches only the
      // two named fields, and only while the account still has the update time just read.
      auto committed = documents_.commit(
          {cloud::Write::set(saleDocument(cnpj_, uid_, account, orderId), sale, cloud::Precondition::Missing),
           cloud::Write::update(accountPath,
                                {{"saldoconsumo", number("saldoconsumo") + flex},
                                 {"valorliquidogeral", number("valorliquidogeral") + net}},
                                {"saldoconsumo", "valorliquidogeral"})
               .ifUpdatedAt(current->updateTime)});
      if (committed) {
        out_ << "sent sale " << orderId << " to account " << account << "\n";
        return 0;
      }
      last = committed.status();
      // Only a failed precondition leads to another try; any other error ends the loop at once.
      if (last.code != "FAILED_PRECONDITION") break;
    }
    // The error code is printed when there is one, and the message otherwise.
    err_ << "qv-appstub: sale " << orderId << " refused: " << (last.code.empty() ? last.message : last.code) << "\n";
    return 1;
  }

  const std::string& uid() const { return uid_; }
  const std::string& cnpj() const { return cnpj_; }

 private:
  std::shared_ptr<cloud::Authentication> auth_;
  cloud::StorageClient storage_;
  cloud::DocumentStore documents_;
  std::ostream& out_;
  std::ostream& err_;
  std::string uid_, cnpj_;
};

int usage(std::ostream& err, const std::string& problem) {
  err << "qv-appstub: " << problem << "\n" << kUsage;
  return 2;
}

}  // namespace

int run(const std::vector<std::string>& args, const cloud::CloudConfig& config, std::ostream& out, std::ostream& err) {
  Command command;
  if (!parse(args, command)) return usage(err, "no command");
  const auto& w = command.words;
  const std::string& verb = w[0];
  const bool numbered = verb == "send-order" || verb == "send-precliente";
  // Operand counts: whoami takes 0, send-order and send-precliente take 2, send-sale takes 3, and
  // send-latlng, fetch and unknown verbs take 1. The unknown ones are rejected on the next line.
  const std::size_t operands = verb == "whoami" ? 0 : numbered ? 2 : verb == "send-sale" ? 3 : 1;
  if (verb != "whoami" && !numbered && verb != "send-latlng" && verb != "fetch" && verb != "send-sale") {
    return usage(err, "unknown command " + verb);
  }
  // For example, "send-order 12 f.json" has three words, which is 2 operands plus the verb.
  if (w.size() != operands + 1) return usage(err, verb + " takes " + std::to_string(operands) + " operand(s)");
  // Unnumbered verbs get a placeholder 0, so the check below only rejects a bad sequence number.
  const auto number = numbered ? sequence(w[1]) : std::optional<long>(0);
  if (!number) return usage(err, "bad sequence number " + w[1]);

  App app(config, out, err);
  if (!app.signIn(command)) return 1;
  if (verb == "whoami") return app.whoami();
  if (verb == "send-order") return app.send(orderObject(app.cnpj(), app.uid(), *number), w[2]);
  if (verb == "send-precliente") return app.send(preRegistrationObject(app.cnpj(), app.uid(), *number), w[2]);
  if (verb == "send-latlng") return app.send(locationObject(app.cnpj(), app.uid()), w[1]);
  if (verb == "send-sale") return app.sendSale(w[1], w[2], w[3]);
  // Only fetch can reach this point.
  return app.fetch(w[1]);
}

}  // namespace qv::appstub

/*
 * Turns a database Error into a Portuguese message for the user, after logging the engine's own
 * text to standard error. The checks run in a fixed order and the first match wins: a rule message
 * carried by the Error, then groups of engine status codes, then update conflicts and lost
 * connections, and finally the caller's fallback text.
 */
#include <ibase.h>

#include <initializer_list>
#include <iostream>
#include <mutex>

#include "Error.h"

namespace qv::db {

namespace {

bool hasAny(const Error& e, std::initializer_list<long> codes) {
  for (long c : codes)
    if (e.has(c)) return true;
  return false;
}

std::string forField(std::string_view field) {
  // An empty field name gives the generic "um dos campos" instead of naming a field.
  return field.empty() ? std::string("um dos campos") : "o campo " + std::string(field);
}

// The engine's words, for whoever keeps the server running.
void logEngineText(const Error& e) {
  // The static mutex keeps log lines from concurrent requests from interleaving on standard error.
  static std::mutex m;
  std::lock_guard lock(m);
  std::cerr << "[banco] SQLCODE " << e.sqlcode() << " GDS " << e.gdscode() << ": " << e.what() << std::endl;
}

}  // namespace

std::string UserMessage(const Error& e, std::string_view field, std::string_view fallback) {
  logEngineText(e);
  // A rule message set on the error is shown as it is, ahead of every code check.
  if (!e.ruleMessage().empty()) return e.ruleMessage();
  if (hasAny(e, {isc_string_truncation, isc_trunc_limits}))
    return "Valor muito longo para " + forField(field) +
           (e.maxLength() > 0 ? " (máximo " + std::to_string(e.maxLength()) + " caracteres)." : ".");
  if (hasAny(e, {isc_numeric_out_of_range, isc_arith_except})) return "Valor fora do limite para " + forField(field) + ".";
  if (hasAny(e, {isc_convert_error, isc_not_valid, isc_not_valid_for, isc_check_constraint}))
    return "Valor inválido para " + forField(field) + ".";
  if (hasAny(e, {isc_unique_key_violation, isc_no_dup})) return "Registro já cadastrado.";
  if (hasAny(e, {isc_foreign_key_references_present, isc_primary_key_ref}))
    return "Registro em uso em outros cadastros, não pode ser excluído.";
  if (hasAny(e, {isc_foreign_key, isc_foreign_key_target_doesnt_exist}))
    return "Registro relacionado não encontrado, verifique.";
  // Checked only after the constraint codes, so a key or check violation is never reported as a
  // conflict with another user.
  if (e.isUpdateConflict()) return "Registro em uso por outro usuário, tente novamente.";
  if (e.isConnectionLost() || hasAny(e, {isc_io_error, isc_unavailable, isc_login, isc_network_error}))
    return "Falha ao conectar, verifique seus parâmetros de configuração do banco de dados.";
  return std::string(fallback);
}

std::string UserMessage(const std::exception& e) {
  // A database Error goes through the full mapping with the header's default field and fallback;
  // any other exception shows its own what() text.
  if (const auto* db = dynamic_cast<const Error*>(&e)) return UserMessage(*db);
  return e.what();
}

}  // namespace qv::db

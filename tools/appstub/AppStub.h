#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "cloud/CloudConfig.h"
#include "cloud/Documents.h"

namespace qv::appstub {

// Where the app leaves its files and where it finds the back office's, by company CNPJ and the
// seller's cloud user id.
std::string orderObject(const std::string& cnpj, const std::string& uid, long number);
std::string preRegistrationObject(const std::string& cnpj, const std::string& uid, long number);
std::string locationObject(const std::string& cnpj, const std::string& uid);
std::vector<std::string> backOfficeObjects(const std::string& cnpj, const std::string& uid);

// The document of an order that used flex, as the app writes it under the account.
cloud::Path saleDocument(const std::string& cnpj, const std::string& uid, const std::string& account,
                         const std::string& orderId);

// Runs one command line (without the program name); returns the exit code.
int run(const std::vector<std::string>& args, const cloud::CloudConfig& config, std::ostream& out, std::ostream& err);

}  // namespace qv::appstub

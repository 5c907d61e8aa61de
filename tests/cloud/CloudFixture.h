/*
 * Base fixture for the cloud tests. SetUp starts a stub server, copies its CloudConfig, adds the
 * seller account and creates an empty scratch folder, which TearDown removes. Subclasses pass
 * StubOptions built with options(), and signedIn() returns an Authentication already signed in as
 * the seller.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "cloud/CloudConfig.h"
#include "cloud/Identity.h"
#include "cloudstub/CloudStub.h"

namespace qv::cloud::testing {

// A stand-in on a free port with one seller account, and a scratch folder.
class CloudFixture : public ::testing::Test {
 protected:
  static constexpr const char* kEmail = "vendedor@exemplo.com.br";
  static constexpr const char* kPassword = "senha-do-vendedor";

  // The stub is built from the options here but only started in SetUp, so config and uid are valid
  // from SetUp onwards.
  explicit CloudFixture(cloudstub::StubOptions options = {}) : stub(options) {}

  template <class Change>
  static cloudstub::StubOptions options(Change change) {
    cloudstub::StubOptions options;
    change(options);
    return options;
  }

  static cloudstub::StubAccount account(std::string email, std::string password, bool disabled = false) {
    cloudstub::StubAccount account;
    account.email = std::move(email);
    account.password = std::move(password);
    account.disabled = disabled;
    return account;
  }

  void SetUp() override {
    stub.start();
    config = stub.config();
    uid = stub.addAccount(account(kEmail, kPassword));
    // The folder name joins the process id and the test name, so separate test processes and
    // separate tests each get their own folder. remove_all first clears anything left from an
    // earlier run.
    folder = std::filesystem::temp_directory_path() /
             ("qv-cloud-test-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }

  void TearDown() override { std::filesystem::remove_all(folder); }

  std::shared_ptr<Authentication> signedIn() {
    auto auth = std::make_shared<Authentication>(config);
    const auto session = auth->signIn(kEmail, kPassword);
    // This is EXPECT, not ASSERT: a failed sign-in records a failure but still returns the
    // unsigned Authentication.
    EXPECT_TRUE(session.ok()) << session.status().message;
    return auth;
  }

  cloudstub::CloudStub stub;
  CloudConfig config;
  std::string uid;
  std::filesystem::path folder;
};

}  // namespace qv::cloud::testing

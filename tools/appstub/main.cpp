// qv-appstub: plays the seller's mobile app against the cloud: sends orders, pre-registrations and
// locations the way the app names them, and fetches what the back office published.
#include <iostream>

#include "appstub/AppStub.h"

int main(int argc, char** argv) {
  return qv::appstub::run(std::vector<std::string>(argv + 1, argv + argc), qv::cloud::CloudConfig::fromEnvironment(),
                          std::cout, std::cerr);
}

// The password path of connect: a file that refuses the password asks
// OnPassword, which may set another and try again, or give up.
#include <gtest/gtest.h>

#include "engine/sql/Database.h"
#include "engine/storage/CipherProvider.h"
#include "tests/engine/sql/components/ComponentTestHelpers.h"
#include "tests/engine/storage/TestFolder.h"

namespace engine::testing {
namespace {

// A stand-in cipher: every byte xor-ed with the password's first byte.
class TXorCipher : public TTesCipherProvider {
 public:
  // Only number 1 is available, which is why both databases in the test set cipher number 1.
  bool IsAvailable(uint8_t cipherNo) const override { return cipherNo == 1; }
  bool EncryptBuffer(uint8_t, uint8_t* buffer, size_t length, const std::string& password) const override {
    // Xor undoes itself, so DecryptBuffer can simply run this again. Only the first byte counts:
    // "Z" and "Zoo" give the same result, while "A", "B" and "Z" all differ.
    for (size_t i = 0; i < length; ++i) buffer[i] ^= static_cast<uint8_t>(password[0]);
    return true;
  }
  bool DecryptBuffer(uint8_t cipherNo, uint8_t* buffer, size_t length, const std::string& password) const override {
    return EncryptBuffer(cipherNo, buffer, length, password);
  }
};

TEST(Password, OnPasswordIsAskedUntilTheFileTakesThePasswordOrTheUserGivesUp) {
  TTestFolder folder;
  const std::string file = folder.File("secret.tdb");
  TXorCipher cipher;
  TTesDiskPageManagerSettings storage;
  // The settings hold a plain pointer. The cipher is declared before both databases, so it is
  // destroyed after them.
  storage.Ciphers = &cipher;
  {
    // The block destroys the owner as soon as the file exists under password "Z", so the second
    // database opens a file its creator has let go.
    auto owner = MakeDatabase("Owner", file);
    owner->SetStorageSettings(storage);
    owner->SetPassword("Z");
    owner->SetCipherNo(1);
    owner->CreateDatabase();
  }
  auto database = MakeDatabase("Secret", file);
  database->SetStorageSettings(storage);
  database->SetCipherNo(1);
  database->SetPassword("A");
  // No OnPassword is set yet, so the wrong password goes straight to the caller as an error.
  EXPECT_EQ(MessageOf([&] { database->SetConnected(true); }),
            "Cannot open database - incorrect password - Native error: 30445");

  std::vector<std::string> tried;
  database->OnPassword = [&](TTesDatabase& d, bool& again) {
    tried.push_back(d.Password());
    // Traced: the first call records "A", sets "B" and asks again; the second records "B", sets
    // "Z" and asks again. "Z" opens the file, so there is no third call and tried ends as {"A",
    // "B"}. The limit of 3 would end the loop if "Z" failed too.
    again = tried.size() < 3;
    d.SetPassword(tried.size() == 1 ? "B" : "Z");
  };
  database->SetConnected(true);
  EXPECT_TRUE(database->Connected());
  EXPECT_EQ(tried, (std::vector<std::string>{"A", "B"}));
  database->SetConnected(false);

  tried.clear();
  // The previous handler left "Z" on the database, which would connect without asking.
  database->SetPassword("A");
  database->OnPassword = [&](TTesDatabase& d, bool& again) {
    tried.push_back(d.Password());
    // Giving up after one call lets the original error 30445 through and leaves the database
    // disconnected.
    again = false;
  };
  EXPECT_EQ(NativeOf([&] { database->SetConnected(true); }), 30445);
  EXPECT_EQ(tried, std::vector<std::string>{"A"});
  EXPECT_FALSE(database->Connected());
}

}  // namespace
}  // namespace engine::testing

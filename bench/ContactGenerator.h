// The contacts every benchmark of the address book works on, and the SQL that
// stores them: one deterministic generator (names, companies, streets, zip
// codes, places, telephone numbers, remarks of varied length, four-line
// addresses, salutations), so that each engine and each benchmark gets the
// same rows for the same count and seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// The size of TContact::Values and the number of parameters InsertText writes. A new field needs
// this count, the column list in InsertText, the schema and MakeContacts changed together.
inline constexpr int kFieldCount = 12;  // every field but id, in table order

// The index is the column's place in InsertText's list, from 0 for companyorname to 11 for
// salutation. All values are text, and an absent one is an empty string.
struct TContact {
  std::string Values[kFieldCount];
};

// A small generator of our own, so that every platform makes the same contacts.
class TRandom {
 public:
  explicit TRandom(uint64_t seed) : FState(seed) {}
  uint32_t Next() {
    // Unsigned arithmetic wraps at 2^64, which serves as the modulus of this linear congruential
    // generator. Its low bits repeat after short periods, so Next() returns only the top 31 bits.
    FState = FState * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(FState >> 33);
  }
  // Yields 0 to n - 1; n must not be 0, as the remainder would then be undefined.
  size_t Below(size_t n) { return Next() % n; }
  template <size_t N>
  const char* Pick(const char* const (&list)[N]) {
    return list[Below(N)];
  }

 private:
  uint64_t FState;
};

// All draws come from one stream, so adding, dropping or moving a draw changes this contact and
// all that follow. A larger count with the same seed begins with the contacts of a smaller one.
inline std::vector<TContact> MakeContacts(size_t count, uint64_t seed) {
  static const char* const kFirst[] = {"Anna", "Bram", "Chloe", "Daan", "Emma",   "Finn",   "Grace",  "Hugo",  "Iris",
                                       "Jan",  "Kate", "Lucas", "Mila", "Noah",   "Olivia", "Pieter", "Quinn", "Ruth",
                                       "Sem",  "Tess", "Umar",  "Vera", "Willem", "Xander", "Yara",   "Zoe",   "Sean"};
  static const char* const kLast[] = {"de Vries", "Jansen",   "Bakker",   "Visser", "Smit",    "Meijer",
                                      "O'Brien",  "Mulder",   "van Dijk", "Bos",    "Vos",     "Peters",
                                      "Hendriks", "Dekker",   "Brouwer",  "Smith",  "Johnson", "Garcia",
                                      "Martinez", "Anderson", "Taylor",   "Thomas"};
  static const char* const kCompany[] = {
      "Installatietechniek", "Bouw",          "Consultancy", "Logistics", "Bakery", "Garage",
      "Accountants",         "Design Studio", "Hardware",    "Flowers",   "Legal"};
  static const char* const kForm[] = {"B.V.", "N.V.", "& Zonen", "Inc.", "LLC", "& Co.", "Ltd."};
  static const char* const kStreet[] = {"Hoofdstraat",   "Kerkweg",   "Dorpsstraat", "Main Street",   "Oak Avenue",
                                        "Stationsplein", "Molenlaan", "Elm Road",    "Prinsengracht", "Market Square"};
  static const char* const kPlace[] = {"Amsterdam",  "Rotterdam",  "Utrecht",         "Den Haag",
                                       "Eindhoven",  "Groningen",  "Springfield, IL", "Portland, OR",
                                       "Austin, TX", "Boston, MA", "Zwolle"};
  static const char* const kWords[] = {"called",  "about",     "the",     "new",      "order",    "invoice",
                                       "meeting", "prefers",   "email",   "mornings", "contract", "renewal",
                                       "sent",    "catalogue", "visit",   "discount", "agreed",   "delivery",
                                       "on",      "Tuesday",   "manager", "address"};
  TRandom random(seed);
  std::vector<TContact> contacts(count);
  for (TContact& c : contacts) {
    const std::string first = random.Pick(kFirst), last = random.Pick(kLast);
    const bool business = random.Below(3) == 0;
    // One contact in three is a business, such as "Jansen Bakery B.V."; the others are persons,
    // such as "Anna Jansen". The longest business name these lists can give has 36 characters.
    std::string name = business ? last + " " + random.Pick(kCompany) + " " + random.Pick(kForm) : first + " " + last;
    const std::string street = std::string(random.Pick(kStreet)) + " " + std::to_string(1 + random.Below(250));
    // Settles the zip code form, the telephone form and the country line together; street and
    // place are drawn without regard to it.
    const bool dutch = random.Below(2) == 0;
    std::string zip = dutch ? std::to_string(1000 + random.Below(9000)) + " " +
                                  static_cast<char>('A' + random.Below(26)) + static_cast<char>('A' + random.Below(26))
                            : std::to_string(10000 + random.Below(90000));
    const std::string place = random.Pick(kPlace);
    // Each call draws afresh, so telephone, fax and mobile differ within a contact. The longest
    // form, as in "(200) 555-1000", has 14 characters and fits the 25 of the columns.
    auto phone = [&] {
      return dutch
                 ? "0" + std::to_string(10 + random.Below(90)) + "-" + std::to_string(1000000 + random.Below(9000000))
                 : "(" + std::to_string(200 + random.Below(800)) + ") 555-" + std::to_string(1000 + random.Below(9000));
    };
    std::string remarks;
    // A quarter of the contacts skip the second draw and get no remarks; the others get up to 119
    // words. The loop adds a word only below 900 characters, so the text ends at 909 at most (899,
    // a space and "catalogue"), within the column's 1024.
    const size_t words = random.Below(4) == 0 ? 0 : random.Below(120);
    for (size_t w = 0; w < words && remarks.size() < 900; ++w)
      remarks += (w ? " " : "") + std::string(random.Pick(kWords));
    std::string domain;
    // Keeps only letters, in lower case: "de Vries" becomes "devries" and "O'Brien" becomes
    // "obrien".
    for (char ch : last) {
      if (ch >= 'A' && ch <= 'Z') domain += static_cast<char>(ch - 'A' + 'a');
      if (ch >= 'a' && ch <= 'z') domain += ch;
    }
    // The cut matches the column's 50 characters. The address below starts from the uncut name and
    // has its own limit of 200.
    c.Values[0] = name.substr(0, 50);
    c.Values[1] = street;
    c.Values[2] = zip;
    c.Values[3] = place;
    c.Values[4] = phone();
    c.Values[5] = random.Below(2) ? phone() : "";
    c.Values[6] = random.Below(2) ? phone() : "";
    c.Values[7] = "www." + domain + ".example";
    c.Values[8] = "info@" + domain + ".example";
    c.Values[9] = remarks;
    c.Values[10] =
        (name + "\r\n" + street + "\r\n" + place + " " + zip + "\r\n" + (dutch ? "Nederland" : "USA")).substr(0, 200);
    c.Values[11] = "Dear " + first + ",";
  }
  return contacts;
}

// The INSERT of one contact with a parameter per field: marker ":" names them
// :p0..:p11 (Tessaral), "?" leaves them positional (SQLite).
inline std::string InsertText(const char* marker) {
  std::string text =
      "INSERT INTO Contacts (companyorname, street, zipcode, place, telephone, fax, mobile, internet, "
      "[e-mail], remarks, address, salutation) VALUES (";
  for (int f = 0; f < kFieldCount; ++f) {
    // With ":" this gives ":p0, :p1" and so on to ":p11"; with "?" it gives twelve bare marks, to
    // be bound in the order of TContact::Values. The id is not in the column list, so the database
    // assigns it.
    text += (f ? ", " : "") + std::string(marker) + (marker[0] == ':' ? "p" + std::to_string(f) : "");
  }
  return text + ")";
}

// The Contacts table in SQLite: the address book's schema with its four
// case-insensitive indexes.
inline std::vector<std::string> SQLiteContactsSchema() {
  std::vector<std::string> statements = {
      "CREATE TABLE Contacts (id INTEGER PRIMARY KEY AUTOINCREMENT, companyorname VARCHAR(50), street "
      "VARCHAR(50), zipcode VARCHAR(20), place VARCHAR(30), telephone VARCHAR(25), fax VARCHAR(25), mobile "
      "VARCHAR(25), internet VARCHAR(50), [e-mail] VARCHAR(50), remarks VARCHAR(1024), address VARCHAR(200), "
      "salutation VARCHAR(50))"};
  for (const char* field : {"companyorname", "street", "zipcode", "place"}) {
    // SQLite uses an index for a comparison or sort only if the collations agree, so a query must
    // ask for NOCASE to profit from these. NOCASE folds ASCII letters only.
    statements.push_back(std::string("CREATE INDEX idx") + field + " ON Contacts (" + field + " COLLATE NOCASE)");
  }
  return statements;
}

}  // namespace bench

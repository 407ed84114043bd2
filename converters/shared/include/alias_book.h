// Alias conversion of the Brisand and Corvell converters: the source's names as a graph
// (AliasBook), each expanded depth-first to its addresses, written as users and groups to an
// address-book file in the user's mail directory, registered in the user's configuration file.
#pragma once

#include <string>
#include <vector>

namespace qvconv {

class AliasBook {
 public:
  // book_name: "Brisand" or "Corvell"; file_name: "brisand.adb" or "corvell.adb".
  AliasBook(std::string book_name, std::string file_name, bool use_registered_file);
  // Asks mailinfo for the current user's mail directory and configuration file; false when
  // any answer is missing (nothing is then converted).
  bool set_destination_from_mailinfo();
  void set_destination(const std::string& book_file, const std::string& config_file);
  // The container contains the member; both trimmed, created when missing.
  void link(const std::string& container, const std::string& member);
  // The addresses an entry stands for, depth-first, stopping at loops.
  std::vector<std::string> expand(const std::string& name) const;
  // Writes users and groups (registering the book before the first one).
  void write();
  const std::string& book_file() const { return book_file_; }

 private:
  struct Entry {
    std::string name;
    std::vector<size_t> members;
  };
  size_t find_or_add(const std::string& name);
  void expand_into(size_t top, size_t index, std::vector<size_t>& path, std::vector<std::string>& out) const;
  bool register_book();
  std::string book_name_, file_name_;
  bool use_registered_file_;
  std::vector<Entry> entries_;
  std::string book_file_, config_file_;
  bool registration_pending_ = true;
};

// A book key as the address book reads it: "=" as "\;", "[" as "\~".
std::string escape_book_key(const std::string& name);

}  // namespace qvconv

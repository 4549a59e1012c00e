// The JSON objects of jettool's --json reports, built member by member in the order
// they are added; names are plain ASCII, text values UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class JsonObject {
 public:
  JsonObject& text(const char* name, const std::string& value);
  JsonObject& number(const char* name, uint64_t value);
  JsonObject& real(const char* name, double value);
  JsonObject& flag(const char* name, bool value);
  // `json` is already JSON: an object or an array.
  JsonObject& raw(const char* name, const std::string& json);
  std::string str() const { return "{" + members_ + "}"; }

 private:
  JsonObject& member(const char* name, const std::string& json);
  std::string members_;
};

// A JSON array of elements that are already JSON.
std::string jsonArray(const std::vector<std::string>& elements);

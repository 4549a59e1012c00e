/*
 * Builds JSON text by appending: each typed setter turns its value into JSON and passes it to
 * member(), which adds the comma, quoted name and colon, and str() supplies the braces.
 */
#include "tools/json_object.h"

#include <cstdio>

#include "jet/value_text.h"

// Names are not checked for duplicates; returning the object lets calls be chained.
JsonObject& JsonObject::member(const char* name, const std::string& json) {
  if (!members_.empty()) members_ += ",";
  members_ += jet::jsonString(name) + ":" + json;
  return *this;
}

JsonObject& JsonObject::text(const char* name, const std::string& value) { return member(name, jet::jsonString(value)); }

JsonObject& JsonObject::number(const char* name, uint64_t value) { return member(name, std::to_string(value)); }

// Always three decimals: 2 becomes 2.000.
JsonObject& JsonObject::real(const char* name, double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return member(name, text);
}

JsonObject& JsonObject::flag(const char* name, bool value) { return member(name, value ? "true" : "false"); }

JsonObject& JsonObject::raw(const char* name, const std::string& json) { return member(name, json); }

// An empty vector gives "[]".
std::string jsonArray(const std::vector<std::string>& elements) {
  std::string out = "[";
  for (size_t i = 0; i < elements.size(); ++i) out += (i > 0 ? "," : "") + elements[i];
  return out + "]";
}

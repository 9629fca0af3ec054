/*
 * Forward declarations; an enumeration's underlying type here must match its definition, as with
 * Fps.
 */
#pragma once

namespace common_skf {

struct CliArgs;
struct DisplayFinder;
struct JsonError;
class JsonReader;
class JsonValue;
class JsonWriter;
struct RenderingWindow;
struct RenderingWindowProperties;
enum class Fps : unsigned char;
enum class Resolution : unsigned char;

}  // namespace common_skf

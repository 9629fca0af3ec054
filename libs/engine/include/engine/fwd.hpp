/*
 * Names the engine's types without defining them, so code that only refers to them by pointer or
 * reference need not include the headers that define them.
 */
#pragma once

namespace engine {

class App;
class Commands;
class Plugin;
class Time;
class Timer;
class World;
struct AppExit;
struct Children;
struct Entity;
struct FixedTime;
struct GlobalTransform;
struct Parent;
struct SystemId;
struct Transform;

template <typename T>
class Assets;
template <typename E>
class EventReader;
template <typename E>
class EventWriter;
template <typename E>
class Events;
template <typename T>
struct Handle;
template <typename T>
class Local;
template <typename... Terms>
class Query;
template <typename E>
class Trigger;

}  // namespace engine

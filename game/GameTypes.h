#pragma once
// Registers every component type of the game (and of the engine modules it uses)
// with the reflection registry. Idempotent; the front-ends and test fixtures call it.
namespace tl {
void RegisterGameTypes();
}

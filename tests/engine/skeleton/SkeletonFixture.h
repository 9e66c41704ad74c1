// A small skeleton for the runtime's tests: root at (10, 0) turned 90 degrees, "arm" 5 along it,
// "hand" 2 along the arm; one animation per curve type, each 1 s long.
#pragma once

#include "engine/skeleton/SkeletonJson.h"

#include <memory>

namespace skeletontest {

// Tests rely on these figures and on the order of entries. Before any animation the arm sits at
// (10, 5) and the hand at (10, 7), since each x runs along a parent turned to 90 degrees. Slot 0
// and its regions, torso then cape, are picked by index. turn, jump, grow and fade give no
// duration and last until their final key at 1 s; beat and blink have no timelines and state
// theirs.
inline constexpr const char* ARM_SKELETON = R"({
  "atlas": "Test/Atlas",
  "bones": [
    { "name": "root", "x": 10, "rotation": 90 },
    { "name": "arm", "parent": "root", "x": 5, "length": 2 },
    { "name": "hand", "parent": "arm", "x": 2 }
  ],
  "slots": [
    { "name": "body", "bone": "root", "attachment": "torso",
      "regions": [ { "name": "torso", "sprite": "torso_png", "width": 20, "height": 40 },
                   { "name": "cape", "width": 10, "height": 10 } ] },
    { "name": "glove", "bone": "hand", "color": [1, 1, 1, 1] }
  ],
  "events": [ { "name": "hit", "int": 3, "float": 0.5, "string": "boom" }, { "name": "step" } ],
  "animations": [
    { "name": "turn", "timelines": [
        { "type": "rotate", "bone": "arm", "keys": [ { "time": 0, "value": [0] }, { "time": 1, "value": [90] } ] } ] },
    { "name": "jump", "timelines": [
        { "type": "translate", "bone": "root",
          "keys": [ { "time": 0, "value": [0, 0], "curve": "stepped" }, { "time": 1, "value": [100, 0] } ] } ] },
    { "name": "grow", "timelines": [
        { "type": "scale", "bone": "arm",
          "keys": [ { "time": 0, "value": [1, 1], "curve": [0.3333333333, 0, 0.6666666667, 1] },
                    { "time": 1, "value": [3, 1] } ] } ] },
    { "name": "fade", "timelines": [
        { "type": "color", "slot": "glove",
          "keys": [ { "time": 0, "value": [1, 1, 1, 1] }, { "time": 1, "value": [0, 0.5, 1, 0.5] } ] } ] },
    { "name": "beat", "duration": 1, "events": [ { "time": 0, "name": "step" }, { "time": 0.5, "name": "hit" },
                                                 { "time": 1, "name": "step" } ] },
    { "name": "blink", "duration": 0 }
  ]
})";

// The data is handed out as shared and const, so skeletons, states and clones can hold the same
// copy without changing it.
inline std::shared_ptr<const engine::SkeletonData> ArmSkeleton() {
    return engine::SkeletonJson::Read(ARM_SKELETON, "arm.skeleton.json");
}

} // namespace skeletontest

// Skeleton JSON of our own for what the editor's examples do not show: "Music" events,
// bones at fractional positions, and the "root"/"cubePoint" bones of the cube point.
#pragma once

namespace animation_test {

// Bones "tip" at (12.7, -3.5) and "back" at (-3.5, 12.7). "sing" fires Music roar.wav at
// 0.1, MusicHit hit.wav at 0.2, music quiet.wav at 0.3 and Music missing.wav at 0.4;
// "battle" fires Music battle.wav at 0.1.
const char* const kVoiceJson = R"({
  "bones": [{"name": "root"}, {"name": "tip", "parent": "root", "x": 12.7, "y": -3.5},
            {"name": "back", "parent": "root", "x": -3.5, "y": 12.7}],
  "slots": [{"name": "s", "bone": "root", "attachment": "box"}],
  "skins": {"default": {"s": {"box": {"width": 4, "height": 4}}}},
  "events": {"Music": {"string": "default.wav"}, "MusicHit": {}, "music": {}},
  "animations": {
    "sing": {
      "bones": {"tip": {"translate": [{"time": 0, "x": 0, "y": 0}, {"time": 1, "x": 0, "y": 0}]}},
      "events": [{"time": 0.1, "name": "Music", "string": "roar.wav"},
                 {"time": 0.2, "name": "MusicHit", "string": "hit.wav"},
                 {"time": 0.3, "name": "music", "string": "quiet.wav"},
                 {"time": 0.4, "name": "Music", "string": "missing.wav"}]
    },
    "battle": {
      "bones": {"tip": {"translate": [{"time": 0, "x": 0, "y": 0}, {"time": 1, "x": 0, "y": 0}]}},
      "events": [{"time": 0.1, "name": "Music", "string": "battle.wav"}]
    }
  }
})";

// "root" at (10, 20) with scale (2, 1); "cubePoint" at (3, 4) under it. "move" keys the
// root's translate (2, -2) at 0 and (50, 50) at 2, the cube point's (1, 1) at 0 and
// (5, 7) at 1.
const char* const kCubeJson = R"({
  "bones": [{"name": "root", "x": 10, "y": 20, "scaleX": 2, "scaleY": 1},
            {"name": "cubePoint", "parent": "root", "x": 3, "y": 4}],
  "slots": [{"name": "s", "bone": "root", "attachment": "box"}],
  "skins": {"default": {"s": {"box": {"width": 4, "height": 4}}}},
  "animations": {
    "move": {"bones": {
      "root": {"translate": [{"time": 0, "x": 2, "y": -2}, {"time": 2, "x": 50, "y": 50}]},
      "cubePoint": {"translate": [{"time": 0, "x": 1, "y": 1}, {"time": 1, "x": 5, "y": 7}]}
    }}
  }
})";

}  // namespace animation_test

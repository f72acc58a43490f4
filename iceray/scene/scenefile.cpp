// Reading a scene file and fitting it to the run.
#include "iceray/scene/scenefile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "iceray/scene/sceneerror.h"
#include "iceray/scene/sceneread.h"

namespace iceray::scene {

Scene loadSceneFile(const std::string& path) {
  // Binary mode hands the parsers the bytes as stored, with no newline translation.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SceneError(errorMessage(path, {}, "", std::string("cannot be read: ") + std::strerror(errno)));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw SceneError(errorMessage(path, {}, "", "cannot be read"));
  // The size test comes first so that the subtraction cannot wrap for names shorter than five
  // characters. The match is case-sensitive: scene.JSON is read as TOML.
  const bool json = path.size() >= 5 && path.compare(path.size() - 5, 5, ".json") == 0;
  return json ? readSceneJson(text.str(), path) : readSceneToml(text.str(), path);
}

}  // namespace iceray::scene

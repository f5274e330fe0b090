# Writes OUT: the profile IN with an "update_pubkey" element holding the public key of
# KEY (as valdor-pack keygen writes it), so that the demo takes only signed updates.
# Run as: cmake -DIN=profile.xml -DKEY=update.pk -DOUT=profile.xml -P profile_with_key.cmake
file(READ ${KEY} key)
string(STRIP "${key}" key)
file(READ ${IN} profile)
string(FIND "${profile}" "</profile>" end)
if(end EQUAL -1)
  message(FATAL_ERROR "${IN}: no </profile>")
endif()
string(SUBSTRING "${profile}" 0 ${end} head)
file(WRITE ${OUT} "${head}  <element label=\"update_pubkey\" value=\"${key}\"/>\n</profile>\n")

/* One call of the C interface per process, for the keyring tests:
 *   keychain_client store KEY VALUE | retrieve KEY | delete KEY
 * prints what the call returned and stored, on one line. */
#include "biometric_auth/biometric_auth.h"

#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  int32_t rc = 0, out = 0;
  if (argc == 4 && strcmp(argv[1], "store") == 0) {
    rc = biometric_store_keychain(argv[2], argv[3], &out);
    printf("rc=%d success=%d\n", (int)rc, (int)out);
  } else if (argc == 3 && strcmp(argv[1], "retrieve") == 0) {
    char* value = NULL;
    rc = biometric_retrieve_keychain(argv[2], &value, &out);
    printf("rc=%d length=%d%s%s\n", (int)rc, (int)out, value ? " value=" : "", value ? value : "");
    biometric_free_string(value);
  } else if (argc == 3 && strcmp(argv[1], "delete") == 0) {
    rc = biometric_delete_keychain(argv[2], &out);
    printf("rc=%d success=%d\n", (int)rc, (int)out);
  } else {
    fprintf(stderr, "usage: keychain_client store KEY VALUE | retrieve KEY | delete KEY\n");
    return 2;
  }
  return 0;
}

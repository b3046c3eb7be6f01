# The threads test runs several families at once through their exports, with
# the fixtures of the tracking and audio-effect suites.
zk_family_headers(zk_concurrency_tests tracking audio_effects)

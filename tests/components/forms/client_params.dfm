object DataModule1: TComponent
  object Conn1: TDruvClientCompConnectionZQ
    Params.PasswordMode = pmSaveZQ
    Params.CLIENT = '100'
    Params.USER = 'DEMO'
    Params.PASSWD = 'demo'
    Params.LANG = 'EN'
    Params.ASHOST = 'pelkdemo'
    Params.SYSNR = '00'
    Params.TRACE = stBriefZQ
    Params.USE_SAPGUI = usgInvisibleZQ
    Params.LCHECK = False
    Params.DataFormat.IntType = itBigEndian
    Active = True
  end
end
